#pragma once
// json values that travel embedded in a message as they are (member "j" of a typed value),
// checked and taken out of the message as their exact text while the message is read.
#include <cstddef>
#include <string_view>

namespace ds::wire {

/// Checks the JSON value that starts at offset at of message (its first byte) as the text of
/// a json value sent as a string is checked: one valid JSON value, strings UTF-8 (no lone
/// surrogate escapes either), numbers of any size, nested at most kMaxJSONDepth levels.
struct TJSONValueScan {
  enum class TFault { None, TooDeep, Invalid, NotUtf8 };
  size_t End = 0;  ///< just after the value
  TFault Fault = TFault::None;
};
TJSONValueScan ScanJSONValue(std::string_view message, size_t at);

/// Follows the member names of one message as it is read and checks each embedded json
/// value when its name comes (only those of "args" and "values", the typed values of a call
/// and of its result, embed one). The reader then sees a stand-in for the value (TMessageStream)
/// and never walks its text; its levels do not count towards the envelope's.
class TEmbeddedJSON {
 public:
  using TFault = TJSONValueScan::TFault;
  explicit TEmbeddedJSON(std::string_view message) : FMessage(message) {}

  /// A member name of the envelope at depth (the message's own object is 1); end is the
  /// offset just after the name. False, with Fault() set, when it names an embedded value
  /// that is not one a json value may be.
  bool EnvelopeKey(std::string_view name, int depth, size_t end);
  /// True from an embedded value's name to its stand-in; Start() and End() bound its text.
  bool Awaiting() const { return FAwaiting; }
  size_t Start() const { return FStart; }
  size_t End() const { return FEnd; }
  /// The text of the value whose stand-in the reader has just read.
  std::string_view TakeText();
  TFault Fault() const { return FFault; }

 private:
  std::string_view FMessage;
  bool FInValues = false;  // the envelope's current member at depth 1 is "args" or "values"
  bool FAwaiting = false;
  size_t FStart = 0;
  size_t FEnd = std::string_view::npos;  // of the last value checked
  TFault FFault = TFault::None;
};

/// The message as the reader reads it (a rapidjson input stream): where an embedded value
/// has been checked, it reads the stand-in null instead, then goes on after the value.
class TMessageStream {
 public:
  using Ch = char;
  TMessageStream(const char* text, size_t size) : FBegin(text), FSrc(text), FEnd(text + size) {}

  Ch Peek() const {
    Enter();
    if (FStandIn) return kStandIn[FStandInAt];
    return FSrc == FEnd ? '\0' : *FSrc;
  }
  Ch Take() {
    Enter();
    if (FStandIn) {
      const Ch c = kStandIn[FStandInAt++];
      if (FStandInAt == sizeof kStandIn - 1) {
        FStandIn = false;
        FSrc = FSkipTo;
      }
      return c;
    }
    return FSrc == FEnd ? '\0' : *FSrc++;
  }
  size_t Tell() const { return static_cast<size_t>(FSrc - FBegin) + (FStandIn ? FStandInAt : 0); }
  /// From offset from on the stream reads the stand-in, then goes on at offset to.
  void StandIn(size_t from, size_t to) {
    FSkipAt = FBegin + from;
    FSkipTo = FBegin + to;
  }
  // Not written to.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

 private:
  static constexpr char kStandIn[] = "null";
  void Enter() const {
    if (FSrc != FSkipAt) return;
    FStandIn = true;
    FStandInAt = 0;
    FSkipAt = nullptr;
  }
  const char* FBegin;
  const char* FSrc;
  const char* FEnd;
  mutable const char* FSkipAt = nullptr;
  const char* FSkipTo = nullptr;
  mutable bool FStandIn = false;
  mutable size_t FStandInAt = 0;
};

}  // namespace ds::wire
