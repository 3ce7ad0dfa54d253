/*
 * Reads a JSON text through RapidJSON's SAX reader and passes each part on to a TJSONEvents
 * handler, adding checks on nesting and UTF-8 on the way. ReadJSONEvents tries the direct read
 * first, and ReadJSONEventsGeneral goes to RapidJSON at once. When a number is too big for a
 * double, the text is read again with its numbers masked, and the queued originals are put back
 * one by one as the masked ones arrive. A handler may therefore see events, then a Restart, then
 * the same events again.
 */
#include "JSONEvents.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <deque>
#include <string>

#include "JSON.h"
#include "JSONDirectReader.h"
#include "JSONNumberMask.h"
#include "Utf8.h"

namespace ds {
namespace {

// The same grammar as ParseJSONValue, read from the text as it is (no copy to unescape in).
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

class TForwarder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TForwarder> {
 public:
  TForwarder(TJSONEvents& events, std::deque<std::string>* numberTexts)
      : FEvents(events), FNumberTexts(numberTexts) {}

  bool Null() { return FEvents.Null(); }
  bool Bool(bool value) { return FEvents.Bool(value); }
  // With a queue, the text read is only the mask, and the next original goes out instead:
  // [1e400,2] is read as [0,0], yet the handler gets 1e400 and 2. An empty queue means mask and
  // reader disagree on what is a number, so reading stops.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!FNumberTexts) return FEvents.Number(std::string_view(text, length));
    if (FNumberTexts->empty()) return false;
    // Moved out before the pop, so that the view handed to the handler stays valid during its
    // call.
    const std::string original = std::move(FNumberTexts->front());
    FNumberTexts->pop_front();
    return FEvents.Number(original);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return IsValidUtf8(text, length) && FEvents.String(std::string_view(text, length));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    return IsValidUtf8(text, length) && FEvents.Key(std::string_view(text, length));
  }
  // The depth is checked before the event, so the handler never sees the start of a container
  // beyond the limit.
  bool StartObject() { return ++FDepth <= TJSONObject::kMaxDepth && FEvents.StartObject(); }
  bool StartArray() { return ++FDepth <= TJSONObject::kMaxDepth && FEvents.StartArray(); }
  bool EndObject(rapidjson::SizeType count) {
    --FDepth;
    return FEvents.EndObject(count);
  }
  bool EndArray(rapidjson::SizeType count) {
    --FDepth;
    return FEvents.EndArray(count);
  }

 private:
  TJSONEvents& FEvents;
  // Null when the text is read unmasked; otherwise owned by the caller and used up from the front.
  std::deque<std::string>* FNumberTexts;
  int FDepth = 0;
};

// A handler that returns false shows up here as an error code too, so callers need only compare
// with kParseErrorNone.
rapidjson::ParseErrorCode Read(std::string_view text, TJSONEvents& events, std::deque<std::string>* numbers) {
  TForwarder forwarder(events, numbers);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> reader;
  rapidjson::MemoryStream stream(text.data(), text.size());  // reads as '\0' at its end
  return reader.Parse<kParseFlags>(stream, forwarder).Code();
}

class TNoEvents : public TJSONEvents {
 public:
  bool Null() override { return true; }
  bool Bool(bool) override { return true; }
  bool Number(std::string_view) override { return true; }
  bool String(std::string_view) override { return true; }
  bool StartObject() override { return true; }
  bool Key(std::string_view) override { return true; }
  bool EndObject(size_t) override { return true; }
  bool StartArray() override { return true; }
  bool EndArray(size_t) override { return true; }
  void Restart() override {}
};

}  // namespace

bool IsReadableJSONText(std::string_view text) {
  return !text.empty() && !std::memchr(text.data(), '\0', text.size()) && text.size() <= 0xFFFFFFFFu;
}

bool ReadJSONEventsMasked(std::string_view text, TJSONEvents& events) {
  if (!IsReadableJSONText(text)) return false;
  std::string masked;
  std::deque<std::string> numbers;
  if (!MaskJSONNumbers(text, masked, numbers)) return false;
  events.Restart();
  // Originals left over would mean that numbers were missed, so that counts as failure as well.
  return Read(masked, events, &numbers) == rapidjson::kParseErrorNone && numbers.empty();
}

bool ReadJSONEvents(std::string_view text, TJSONEvents& events) { return ReadJSONEventsWith(text, events); }

bool ReadJSONEventsGeneral(std::string_view text, TJSONEvents& events) {
  if (!IsReadableJSONText(text)) return false;
  const rapidjson::ParseErrorCode error = Read(text, events, nullptr);
  // Only this error leads to a second read; a syntax fault or a handler's stop is final.
  if (error != rapidjson::kParseErrorNumberTooBig) return error == rapidjson::kParseErrorNone;
  return ReadJSONEventsMasked(text, events);
}

bool IsValidJSONText(std::string_view text) {
  TNoEvents none;
  return ReadJSONEvents(text, none);
}

}  // namespace ds
