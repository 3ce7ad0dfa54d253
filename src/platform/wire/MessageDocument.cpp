#include "platform/wire/MessageDocument.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>

#include "platform/json/Utf8.h"
#include "platform/wire/EmbeddedJSON.h"
#include "platform/wire/MessageFields.h"
#include "platform/wire/ReaderStackAllocator.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

// Builds the document from reader events, converting each number's text itself
// (std::from_chars is exact): the reader's own full-precision conversion misbehaves on
// long runs of zero digits, which any peer could send. An embedded json value is checked
// when its name comes and read as a stand-in null; the document gets its text, referred to
// where it lies.
template <class Doc>
struct TDocumentBuilder {
  Doc& D;
  std::list<std::string>& LongStrings;
  TMessageStream& Stream;
  TEmbeddedJSON& Embedded;

  bool Null() {
    if (!Embedded.Awaiting()) return D.Null();
    const std::string_view text = Embedded.TakeText();
    return D.String(text.data(), static_cast<rapidjson::SizeType>(text.size()), false);
  }
  bool Bool(bool b) { return D.Bool(b); }
  bool Int(int i) { return D.Int(i); }
  bool Uint(unsigned u) { return D.Uint(u); }
  bool Int64(int64_t i) { return D.Int64(i); }
  bool Uint64(uint64_t u) { return D.Uint64(u); }
  bool Double(double d) { return D.Double(d); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    if (n < kLongString) return D.String(s, n, copy);
    // The document refers to the text rather than keeping a copy of its own.
    LongStrings.emplace_back(s, n);
    return D.String(LongStrings.back().data(), n, false);
  }
  bool StartObject() { return Open() && D.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    if (!Embedded.EnvelopeKey(std::string_view(s, n), Depth, Stream.Tell())) return false;
    if (Embedded.Awaiting()) Stream.StandIn(Embedded.Start(), Embedded.End());
    return D.Key(s, n, copy);
  }
  bool EndObject(rapidjson::SizeType n) {
    --Depth;
    return D.EndObject(n);
  }
  bool StartArray() { return Open() && D.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --Depth;
    return D.EndArray(n);
  }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const char* end = s + n;
    if (std::string_view(s, n).find_first_of(".eE") == std::string_view::npos) {
      if (*s == '-') {
        int64_t v = 0;
        auto [p, ec] = std::from_chars(s, end, v);
        if (ec == std::errc() && p == end) return D.Int64(v);
      } else {
        uint64_t v = 0;
        auto [p, ec] = std::from_chars(s, end, v);
        if (ec == std::errc() && p == end) return D.Uint64(v);
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(s, end, d);
    // Out of range is refused rather than turned into infinity.
    return ec == std::errc() && p == end && std::isfinite(d) && D.Double(d);
  }
  // The reader recurses once per level: the nesting is bounded as it opens, before the
  // level is read.
  int Depth = 0;
  bool TooDeep = false;
  bool Open() {
    if (++Depth <= kMaxEnvelopeDepth) return true;
    TooDeep = true;
    return false;
  }
};

// What the error of a message whose embedded value is no json value's text is, as its
// string form would have got: bytes that are no UTF-8 (anywhere from the value on) would
// have failed the message itself.
[[noreturn]] void BadEmbedded(std::string_view json, size_t start, TEmbeddedJSON::TFault fault) {
  if (fault == TEmbeddedJSON::TFault::TooDeep) Bad("JSON value nested too deep");
  if (fault == TEmbeddedJSON::TFault::NotUtf8 || !IsValidUtf8(json.data() + start, json.size() - start))
    Bad(std::string("invalid JSON: ") + rapidjson::GetParseError_En(rapidjson::kParseErrorStringInvalidEncoding));
  Bad("JSON value text is not valid JSON");
}

}  // namespace

TMessageDocument::TMessageDocument(std::string_view json) {
  // A NUL would read as the end of the text and hide what follows it.
  if (json.find('\0') != std::string_view::npos) Bad("invalid JSON: a NUL byte");
  TMessageStream stream(json.data(), json.size());
  TReaderStackAllocator stackAllocator;
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, TReaderStackAllocator> reader(&stackAllocator);
  TEmbeddedJSON embedded(json);
  TDocumentBuilder<TDoc> handler{FDoc, FLongStrings, stream, embedded};
  rapidjson::ParseResult result;
  auto parse = [&](TDoc&) {
    result = reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag>(
        stream, handler);
    return !result.IsError();
  };
  FDoc.Populate(parse);
  if (handler.TooDeep) Bad("nested too deep");
  if (embedded.Fault() != TEmbeddedJSON::TFault::None) BadEmbedded(json, embedded.Start(), embedded.Fault());
  // A word such as 01 or truefalse reads as one value and then fails the message right after it.
  if (result.IsError() && result.Offset() == embedded.End())
    BadEmbedded(json, embedded.Start(), TEmbeddedJSON::TFault::Invalid);
  if (result.IsError())
    Bad(std::string("invalid JSON: ") + rapidjson::GetParseError_En(result.Code()));
  if (!FDoc.IsObject()) Bad("a frame must hold a JSON object");
}

}  // namespace ds::wire
