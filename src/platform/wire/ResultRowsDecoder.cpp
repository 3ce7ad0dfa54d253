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

// Calls take with the value of object's member named name; false where that member comes
// twice or take says false. found: whether it came.
template <typename TTake>
bool TakeMember(od::object object, std::string_view name, bool& found, TTake take) {
  found = false;
  for (auto member : object) {
    od::field field = Get(std::move(member));
    if (Get(field.unescaped_key()) != name) continue;
    if (found) return false;
    found = true;
    if (!take(field.value())) return false;
  }
  return true;
}

// The reader object v: where its rows are. False where they are not there once.
bool ReaderRows(od::value v, size_t value, const std::string& text, std::vector<TRowsSpan>& spans) {
  bool found = false;
  const bool once = TakeMember(Get(v.get_object()), "rows", found, [&](od::value rows) {
    const std::string_view raw = Get(Get(rows.get_array()).raw_json());
    const size_t begin = static_cast<size_t>(raw.data() - text.data());
    spans.push_back({value, begin, begin + raw.size()});
    return true;
  });
  return once && found;
}

// One element of "values": where its rows are if it is a reader. False where the shape is
// not the usual one: "t" before "v", each once.
bool ValueRows(od::value element, size_t index, const std::string& text, std::vector<TRowsSpan>& spans) {
  bool seenType = false, seenValue = false, reader = false;
  for (auto part : Get(element.get_object())) {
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
  return true;
}

// Every reader's rows in the result, in order. False where the shape is not the usual one.
bool FindRows(od::parser& parser, const std::string& text, size_t size, std::vector<TRowsSpan>& spans) {
  od::document doc = Get(parser.iterate(text.data(), size, text.capacity()));
  bool found = false;
  const bool once = TakeMember(Get(doc.get_object()), "values", found, [&](od::value values) {
    size_t index = 0;
    for (auto element : Get(values.get_array()))
      if (!ValueRows(Get(std::move(element)), index++, text, spans)) return false;
    return true;
  });
  return once && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;  // nothing after the object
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
