#pragma once
#include <rapidjson/writer.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/MessageCodec.h"

namespace ds::wire {

/// Output stream for rapidjson that appends to a std::string without a copy.
struct TStringOut {
  using Ch = char;
  std::string& S;
  void Put(char c) { S.push_back(c); }
  void Flush() {}
};

/// Where an encode puts the long embedded texts it leaves out (EncodeMessageLeavingOut).
struct TLeaveOut {
  size_t MinSize = 0;
  std::vector<TOutsideText>* Outside = nullptr;
};

/// The writer of one message's text, and what the encode of that message needs to know:
/// the form its json values take and where long texts are left out. Everything a write
/// depends on is here, so that encodes on several threads, or one inside another, cannot
/// see each other's settings.
class TMessageWriter : public rapidjson::Writer<TStringOut> {
 public:
  explicit TMessageWriter(TStringOut& stream, TJSONForm form = TJSONForm::String, TLeaveOut leaveOut = {})
      : rapidjson::Writer<TStringOut>(stream), FOut(stream.S), FForm(form), FLeaveOut(leaveOut) {}
  /// Opens a value of the given kind (the separator before it) and returns the output, for
  /// text that is already JSON (the writer itself would copy it a character at a time).
  std::string& RawOut(rapidjson::Type type) {
    RawValue("", 0, type);
    return FOut;
  }
  TJSONForm Form() const { return FForm; }
  /// Whether an embedded text of this size is left out of the output rather than written.
  bool LeavesOut(size_t size) const { return FLeaveOut.Outside && size >= FLeaveOut.MinSize; }
  void LeaveOut(std::string_view text) { FLeaveOut.Outside->push_back({FOut.size(), text}); }

 private:
  std::string& FOut;
  TJSONForm FForm;
  TLeaveOut FLeaveOut;
};

/// Writes the members of a message (its "op" and fields) into the open object of w.
void WriteMessageBody(TMessageWriter& w, const TMessage& message);
/// A rows message whose rows are encoded already, copied into place rather than walked.
void WriteEncodedRows(const TRowsMsg& m, std::string& out);

}  // namespace ds::wire
