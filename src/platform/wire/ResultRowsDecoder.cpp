#include "platform/wire/ResultRowsDecoder.h"

#include <vector>

#include "platform/wire/RowsOnDemand.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

using namespace rowsjson;

// Below this the general decoder is as quick: the result of a call with no rows to speak of.
constexpr size_t kFastFromBytes = 4096;
// Room kept between replies; a larger reply gives its room back when it is read.
constexpr size_t kKeptBytes = 64 * 1024;

// The "rows" array of the reader that is the value at Value of "values".
struct TRowsSpan {
  size_t Value = 0;
  size_t Begin = 0, End = 0;
};

struct TScratch {
  od::parser Parser;
  std::string Padded;    // the message, with the parser's padding after it
  std::string Stripped;  // the message with each reader's rows as []
  void Shrink() {
    if (Padded.capacity() > kKeptBytes) std::string().swap(Padded);
    if (Stripped.capacity() > kKeptBytes) std::string().swap(Stripped);
    if (Parser.capacity() > kKeptBytes) Parser = od::parser();
  }
};

// The reader object v: where its rows are. False for a second "rows".
bool ReaderRows(od::value v, size_t value, const std::string& text, std::vector<TRowsSpan>& spans) {
  bool seen = false;
  for (auto member : Get(v.get_object())) {
    od::field field = Get(std::move(member));
    if (Get(field.unescaped_key()) != "rows") continue;
    if (seen) return false;
    seen = true;
    const std::string_view raw = Get(Get(field.value().get_array()).raw_json());
    const size_t begin = static_cast<size_t>(raw.data() - text.data());
    spans.push_back({value, begin, begin + raw.size()});
  }
  return seen;
}

// Every reader's rows in the result, in order. False where the shape is not the usual one:
// "values" once, each value's "t" before its "v", each once.
bool FindRows(od::parser& parser, const std::string& text, size_t size, std::vector<TRowsSpan>& spans) {
  od::document doc = Get(parser.iterate(text.data(), size, text.capacity()));
  bool seenValues = false;
  for (auto member : Get(doc.get_object())) {
    od::field field = Get(std::move(member));
    if (Get(field.unescaped_key()) != "values") continue;
    if (seenValues) return false;
    seenValues = true;
    size_t index = 0;
    for (auto element : Get(field.value().get_array())) {
      bool seenType = false, seenValue = false, reader = false;
      for (auto part : Get(Get(std::move(element)).get_object())) {
        od::field f = Get(std::move(part));
        const std::string_view key = Get(f.unescaped_key());
        if (key == "t") {
          if (seenType || seenValue) return false;
          seenType = true;
          reader = Get(f.value().get_string()) == "reader";
        } else if (key == "v") {
          if (seenValue || !seenType) return false;
          seenValue = true;
          if (reader && !ReaderRows(f.value(), index, text, spans)) return false;
        }
      }
      ++index;
    }
  }
  return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;  // nothing after the object
}

std::optional<TMessage> Decode(TScratch& scratch, std::string_view json, TMessage (*general)(std::string_view)) {
  std::string& text = scratch.Padded;
  text.reserve(json.size() + simdjson::SIMDJSON_PADDING);
  text.assign(json);
  std::vector<TRowsSpan> spans;
  if (!FindRows(scratch.Parser, text, json.size(), spans) || spans.empty()) return std::nullopt;

  std::string& stripped = scratch.Stripped;
  stripped.clear();
  size_t at = 0;
  for (const TRowsSpan& span : spans) {
    stripped.append(text, at, span.Begin - at).append("[]");
    at = span.End;
  }
  stripped.append(text, at, json.size() - at);
  TMessage message = general(stripped);
  auto* result = std::get_if<TResultMsg>(&message);
  if (!result) return std::nullopt;

  size_t budget = kMaxCellsPerMessage;
  for (const TRowsSpan& span : spans) {
    if (span.Value >= result->Values.size()) return std::nullopt;
    const TWireValue& value = result->Values[span.Value].Value;
    if (value.Type() != TDataType::Reader || value.IsNull()) return std::nullopt;
    TWireReader& reader = *value.AsReader();
    if (!reader.Block || !reader.Rows.empty()) return std::nullopt;  // rows that a block cannot hold
    TRowBlock& block = *reader.Block;
    block.Reset(reader.Columns.size());
    // A chunk's room at once: at most its rows' cells, and no more text than the rows' own.
    block.Reserve(kChunkMaxRows * reader.Columns.size(), span.End - span.Begin);
    od::document rows = Get(scratch.Parser.iterate(text.data() + span.Begin, span.End - span.Begin,
                                                   text.capacity() - span.Begin));
    ReadRowsOnDemand(Get(rows.get_array()), reader.Columns, block, budget);
  }
  return message;
}

}  // namespace

std::optional<TMessage> DecodeResultRows(std::string_view json, TMessage (*general)(std::string_view)) {
  static constexpr std::string_view kResult = R"({"op":"result",)";
  if (json.size() < kFastFromBytes || json.substr(0, kResult.size()) != kResult) return std::nullopt;
  thread_local TScratch scratch;
  std::optional<TMessage> message;
  try {
    message = Decode(scratch, json, general);
  } catch (const EWireProtocolError&) {
    message.reset();
  } catch (const TNotFastShape&) {
    message.reset();
  }
  scratch.Shrink();
  return message;
}

}  // namespace ds::wire
