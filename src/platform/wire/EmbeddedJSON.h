#pragma once
// json values that travel embedded in a message as they are (member "j" of a typed value),
// taken out of the message's own parse as their exact text.
#include <cstddef>
#include <string>
#include <string_view>

namespace ds::wire {

/// Follows the events of one message's parse and takes out each embedded json value as the
/// text it has in the message, from its first byte to its last. Only the values of "args" and
/// "values" (the typed values of a call and of its result) embed one. Each is checked as the
/// text of a json value sent as a string is: one valid JSON value, its strings UTF-8, numbers
/// of any size, nested at most kMaxJSONDepth levels counted on its own; its levels do not
/// count towards the envelope's.
class TEmbeddedJSON {
 public:
  enum class TFault { None, TooDeep, Invalid };

  explicit TEmbeddedJSON(std::string_view message) : FMessage(message) {}

  /// A member name of the envelope at depth (the message's own object is 1); end is the
  /// offset just after the name.
  void EnvelopeKey(std::string_view name, int depth, size_t end);
  /// True when the next events belong to an embedded value.
  bool Inside() const { return FState != TState::Outside; }

  // The events of the embedded value, each with the offset just after its text where that
  // matters. False stops the parse; Fault() says why.
  bool Open();
  bool Close(size_t end);
  bool Scalar(size_t end);
  /// A string or a member name, unescaped.
  bool Text(std::string_view chars, bool isKey, size_t end);

  /// True once, right after the event that ended an embedded value; TakeText() is its text.
  bool Ended() const { return FEnded; }
  std::string_view TakeText();
  TFault Fault() const { return FFault; }
  /// Where the value being read (or the last one) starts.
  size_t Start() const { return FStart; }
  /// Just after the last value that ended (npos before the first).
  size_t End() const { return FEnd; }

 private:
  enum class TState { Outside, Next, Reading };
  void Begin();
  bool Finish(size_t end);

  std::string_view FMessage;
  TState FState = TState::Outside;
  bool FInValues = false;  // the envelope's current member at depth 1 is "args" or "values"
  size_t FStart = 0;       // before the value: the end of its name; then its first byte
  size_t FLength = 0;      // of the value that ended
  size_t FEnd = std::string_view::npos;
  int FDepth = 0;
  bool FEnded = false;
  TFault FFault = TFault::None;
};

/// The message with every number outside strings replaced by "0" and blanks, so that each
/// byte keeps its offset: the parse of a message whose embedded value holds a number beyond
/// the double range (valid JSON, which the reader refuses) is run on it. Tokens that are no
/// JSON number stay as they are.
std::string MaskNumbersInPlace(std::string_view message);

/// The number token that starts at offset (the original text of a masked "0").
std::string_view NumberAt(std::string_view message, size_t offset);

}  // namespace ds::wire
