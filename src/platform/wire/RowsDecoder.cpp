/*
 * Decodes a reply to a fetch in one forward pass over its JSON, putting cells into a row block
 * without building a value for each. FastRows handles the usual shape and throws TNotFastShape for
 * other ones; Decode then empties the block and gives the same payload to DecodeMessage. Real
 * faults leave as exceptions, with no second try. The caller therefore finds rows in the block or
 * in the message, not in both.
 */
#include "platform/wire/RowsDecoder.h"

#include "platform/wire/MessageCodec.h"
#include "platform/wire/RowsOnDemand.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

using namespace rowsjson;

TRowsMsg FastRows(od::parser& parser, std::string& payload, const std::vector<TColumnDesc>& columns,
                  TRowBlock& block) {
  // Growing may move the text, so it has to happen before the parser takes its pointer.
  if (payload.capacity() < payload.size() + simdjson::SIMDJSON_PADDING)
    payload.reserve(payload.size() + simdjson::SIMDJSON_PADDING);
  od::document doc = Get(parser.iterate(payload.data(), payload.size(), payload.capacity()));
  if (Get(doc.type()) != od::json_type::object) throw TNotFastShape{};
  od::object message = Get(doc.get_object());
  TRowsMsg result;
  bool seenOp = false, seenReader = false, seenRows = false, seenEof = false;
  for (auto member : message) {
    od::field field = Get(std::move(member));
    const std::string_view key = Get(field.unescaped_key());
    od::value value = field.value();
    if (key == "op" && !seenOp) {
      std::string_view op;
      // Other replies, such as an error, leave here at the first member and go to the general
      // decoder.
      if (value.get_string().get(op) || op != "rows") throw TNotFastShape{};
      seenOp = true;
    } else if (!seenOp) {
      throw TNotFastShape{};  // "op" first, as every sender here writes it
    } else if (key == "reader" && !seenReader) {
      int64_t id;
      if (value.get_int64().get(id) || id <= 0) Bad("\"reader\" must be a positive integer");
      result.Reader = id;
      seenReader = true;
    } else if (key == "rows" && !seenRows) {
      od::array rows;
      if (value.get_array().get(rows)) Bad("\"rows\" must be an array");
      // The budget covers this one message and starts afresh with the next.
      size_t budget = kMaxCellsPerMessage;
      ReadRowsOnDemand(rows, columns, block, budget);
      seenRows = true;
    } else if (key == "eof" && !seenEof) {
      bool eof;
      if (value.get_bool().get(eof)) Bad("\"eof\" must be a boolean");
      result.Eof = eof;
      seenEof = true;
    } else {
      // A repeated member also ends here, since its seen flag makes the branch above fail.
      throw TNotFastShape{};
    }
  }
  // The parser reads only as far as it is asked, so text after the closing brace would go
  // unnoticed without this test.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) Bad("invalid JSON: text after the message");
  if (!seenReader) Bad("missing \"reader\"");
  if (!seenRows) Bad("missing \"rows\"");
  if (!seenEof) Bad("missing \"eof\"");
  return result;
}

}  // namespace

// Defined here so that the header needs no simdjson; the constructor and destructor are in this
// file because unique_ptr needs the complete type.
struct TRowsDecoder::TParser {
  od::parser Parser;
};

TRowsDecoder::TRowsDecoder() : FParser(std::make_unique<TParser>()) {}
TRowsDecoder::~TRowsDecoder() = default;

void TRowsDecoder::Reserve(size_t bytes) { Check(FParser->Parser.allocate(bytes)); }

TMessage TRowsDecoder::Decode(std::string& payload, const std::vector<TColumnDesc>& columns, TRowBlock& block) {
  block.Reset(columns.size());
  try {
    return FastRows(FParser->Parser, payload, columns, block);
  } catch (const TNotFastShape&) {
  } catch (...) {
    // Rows read before the fault must not be taken for a chunk.
    block.Reset(columns.size());
    throw;
  }
  // The fast path may have added cells before it gave up, for example when a json cell follows an
  // Int32 cell in the first row.
  block.Reset(columns.size());
  TMessage message = DecodeMessage(payload);
  if (auto* rows = std::get_if<TRowsMsg>(&message)) TypeRows(columns, rows->Rows);
  return message;
}

// The parser is kept per thread and reused, while the block lasts for one call. A block without
// rows means that Rows already holds what there is, so it is left alone.
TMessage DecodeRowsReply(std::string& payload, const std::vector<TColumnDesc>& columns) {
  thread_local TRowsDecoder decoder;
  TRowBlock block;
  TMessage message = decoder.Decode(payload, columns, block);
  if (auto* rows = std::get_if<TRowsMsg>(&message); rows && block.RowCount() > 0) rows->Rows = block.ToRows(columns);
  return message;
}

}  // namespace ds::wire
