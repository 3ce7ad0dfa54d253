// The client's fast decoder of fetch replies against the general one: for any payload and
// columns, both accept (with the same message) or both refuse. The first byte gives the
// number of columns, the next bytes their types.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/wire/MessageCodec.h"
#include "platform/wire/RowsDecoder.h"
#include "platform/wire/WireErrors.h"

namespace {

using namespace ds::wire;

constexpr TDataType kCellTypes[] = {TDataType::Int32,      TDataType::Int64,      TDataType::Double,
                                    TDataType::Boolean,    TDataType::WideString, TDataType::AnsiString,
                                    TDataType::DateTime,   TDataType::JSONValue};

std::optional<std::string> Slow(const std::string& payload, const std::vector<TColumnDesc>& columns) {
  try {
    TMessage message = DecodeMessage(payload);
    if (auto* rows = std::get_if<TRowsMsg>(&message)) TypeRows(columns, rows->Rows);
    std::string out;
    EncodeMessage(message, out);
    return out;
  } catch (const EWireProtocolError&) {
    return std::nullopt;
  }
}

std::optional<std::string> Fast(std::string payload, const std::vector<TColumnDesc>& columns) {
  try {
    TMessage message = DecodeRowsReply(payload, columns);
    std::string out;
    EncodeMessage(message, out);
    return out;
  } catch (const EWireProtocolError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t count = 1 + data[0] % 4;
  if (size < 1 + count) return 0;
  std::vector<TColumnDesc> columns;
  for (size_t i = 0; i < count; ++i)
    columns.push_back(TColumnDesc{"C" + std::to_string(i), kCellTypes[data[1 + i] % std::size(kCellTypes)], 0,
                                  false, 0});
  const std::string payload(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
  // Known, reported difference (crashes/open/rows-nul-after-object): the general decoder
  // ignores whatever follows a NUL byte, the fast one refuses it. Left out until fixed.
  if (payload.find('\0') != std::string::npos) return 0;
  // Likewise (crashes/open/rows-stray-bom-byte): the general decoder skips any of the three
  // bytes of a UTF-8 byte-order mark at the start, even one alone.
  if (!payload.empty() && (payload[0] == '\xEF' || payload[0] == '\xBB' || payload[0] == '\xBF')) return 0;
  const std::optional<std::string> slow = Slow(payload, columns);
  const std::optional<std::string> fast = Fast(payload, columns);
  if (slow.has_value() != fast.has_value()) std::abort();
  if (slow && *slow != *fast) std::abort();
  return 0;
}
