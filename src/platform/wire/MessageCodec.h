#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/JSONTextScan.h"  // ScanJSONText, JSONNestingDepth
#include "platform/wire/Messages.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {

/// How the json values of a call or result travel: as a string holding their text, which
/// every peer reads, or embedded as they are ("j"), which spares escaping them and reading
/// the escapes again; only to a server that said at the login that it reads them.
enum class TJSONForm { String, Embedded };

/// Appends the JSON text of a message. Raises EWireProtocolError for values the wire cannot
/// carry (a non-finite double, a name above its limit, a reader inside a row...).
void EncodeMessage(const TMessage& message, std::string& out, TJSONForm jsonForm = TJSONForm::String);
/// A long json text left out of an encoded message: it belongs at offset At of the text the
/// message was written to, and lies meanwhile where the message's value keeps it.
struct TOutsideText {
  size_t At = 0;
  std::string_view Text;
};
/// As EncodeMessage, but the text of each embedded json value of at least minSize bytes is
/// left out of out and listed in outside (in order): the message is out with each of them
/// put back at its place. Lets a large call be written from where its text lies, uncopied;
/// the views hold while the message lives.
void EncodeMessageLeavingOut(const TMessage& message, std::string& out, TJSONForm jsonForm, size_t minSize,
                             std::vector<TOutsideText>& outside);
/// About how many bytes the message's text takes, its long texts counted (enough to reserve
/// room for a large call at once rather than grow into it).
size_t EncodedSizeHint(const TMessage& message);
/// Appends a message as frames (headers and JSON text): one frame, or several when it is
/// longer than a frame. Raises EWireProtocolError, appending nothing, when it is longer
/// than maxMessage.
void EncodeMessageFrame(const TMessage& message, std::string& out, size_t maxMessage = kMaxFrameSize,
                        TJSONForm jsonForm = TJSONForm::String);
/// Parses one frame's JSON text. Every field is checked for presence, type and bounds;
/// anything else raises EWireProtocolError naming what is wrong. memory: what holds the
/// text, when the text lies in memory of its own (TFrameDecoder::MessageMemory); a large
/// embedded json value then keeps its text where it lies, and the memory with it.
TMessage DecodeMessage(std::string_view json, const std::shared_ptr<const void>& memory = nullptr);
/// As DecodeMessage, with the rows of every reader that has no json column typed into its
/// Block instead of Rows (no object per cell): for a reply whose rows go to a dataset.
TMessage DecodeReply(std::string_view json);

/// EncodeMessage and DecodeMessage without their straight way for small calls
/// (SmallCallCodec.h): every message through the general writer and document. The two ways
/// must agree; checks hold them to that.
void EncodeMessageGeneral(const TMessage& message, std::string& out, TJSONForm jsonForm = TJSONForm::String);
TMessage DecodeMessageGeneral(std::string_view json, const std::shared_ptr<const void>& memory = nullptr);

/// Gives the cells of rows decoded from a TRowsMsg the types of the reader's columns (a
/// TRowsMsg alone does not know them: its integers arrive as Int64, other numbers as
/// Double, strings as WideString, nulls as null WideString). Raises EWireProtocolError when
/// a row's length or a cell does not fit its column. Readers inside other messages are
/// typed by DecodeMessage already.
void TypeRows(const std::vector<TColumnDesc>& columns, std::vector<TWireRow>& rows);

/// The JSON text of a row chunk's rows as the "rows" member carries it; used to size chunks.
void EncodeRows(const std::vector<TColumnDesc>& columns, const std::vector<TWireRow>& rows,
                std::string& out);
/// Size in bytes that one row adds to an encoded chunk.
size_t EncodedRowSize(const std::vector<TColumnDesc>& columns, const TWireRow& row);

}  // namespace ds::wire
