#include "JSONEvents.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <deque>
#include <string>

#include "JSON.h"
#include "JSONNumberMask.h"
#include "PlainBytes.h"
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
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!FNumberTexts) return FEvents.Number(std::string_view(text, length));
    if (FNumberTexts->empty()) return false;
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
  std::deque<std::string>* FNumberTexts;
  int FDepth = 0;
};

rapidjson::ParseErrorCode Read(std::string_view text, TJSONEvents& events, std::deque<std::string>* numbers) {
  TForwarder forwarder(events, numbers);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> reader;
  rapidjson::MemoryStream stream(text.data(), text.size());  // reads as '\0' at its end
  return reader.Parse<kParseFlags>(stream, forwarder).Code();
}

// How far reading the text directly went.
enum class TDirect {
  Read,       // the whole text, every event passed on
  Stopped,    // an event asked to stop
  Unsure,     // something the direct read leaves to the full reader (a fault, a surrogate)
  BigNumber,  // a number that may lie beyond the double range
};

// Reads the common run of texts straight from their bytes, passing on exactly the events the
// full reader passes on, with strings unescaped only where they hold an escape. Whatever it
// does not know for certain it leaves to the full reader, which then reads the text again;
// so is deep nesting, which this reader would follow by recursion.
class TDirectReader {
 public:
  static constexpr int kMaxDepth = 32;

  TDirectReader(std::string_view text, TJSONEvents& events)
      : FEvents(events),
        FP(reinterpret_cast<const unsigned char*>(text.data())),
        FEnd(FP + text.size()) {}

  TDirect Run() {
    Blanks();
    if (const TDirect r = Value(); r != TDirect::Read) return r;
    Blanks();
    return FP == FEnd ? TDirect::Read : TDirect::Unsure;
  }

 private:
  static TDirect Go(bool carryOn) { return carryOn ? TDirect::Read : TDirect::Stopped; }
  void Blanks() {
    while (FP < FEnd && (*FP == ' ' || *FP == '\n' || *FP == '\r' || *FP == '\t')) ++FP;
  }
  bool At(char c) const { return FP < FEnd && *FP == static_cast<unsigned char>(c); }
  bool AtDigit() const { return FP < FEnd && *FP >= '0' && *FP <= '9'; }

  TDirect Value() {
    if (FP == FEnd) return TDirect::Unsure;
    switch (*FP) {
      case '{': return Object();
      case '[': return Array();
      case '"': {
        std::string_view text;
        if (const TDirect r = String(text); r != TDirect::Read) return r;
        return Go(FEvents.String(text));
      }
      case 't': return Word("true", 4) ? Go(FEvents.Bool(true)) : TDirect::Unsure;
      case 'f': return Word("false", 5) ? Go(FEvents.Bool(false)) : TDirect::Unsure;
      case 'n': return Word("null", 4) ? Go(FEvents.Null()) : TDirect::Unsure;
      default: return Number();
    }
  }

  // The events come in the full reader's order: a member's name before its colon is checked.
  TDirect Object() {
    if (++FDepth > kMaxDepth) return TDirect::Unsure;
    if (!FEvents.StartObject()) return TDirect::Stopped;
    ++FP;
    Blanks();
    size_t members = 0;
    if (!At('}')) {
      for (;;) {
        if (!At('"')) return TDirect::Unsure;
        std::string_view name;
        if (const TDirect r = String(name); r != TDirect::Read) return r;
        if (!FEvents.Key(name)) return TDirect::Stopped;
        Blanks();
        if (!At(':')) return TDirect::Unsure;
        ++FP;
        Blanks();
        if (const TDirect r = Value(); r != TDirect::Read) return r;
        ++members;
        Blanks();
        if (!At(',')) break;
        ++FP;
        Blanks();
      }
      if (!At('}')) return TDirect::Unsure;
    }
    ++FP;
    --FDepth;
    return Go(FEvents.EndObject(members));
  }

  TDirect Array() {
    if (++FDepth > kMaxDepth) return TDirect::Unsure;
    if (!FEvents.StartArray()) return TDirect::Stopped;
    ++FP;
    Blanks();
    size_t elements = 0;
    if (!At(']')) {
      for (;;) {
        if (const TDirect r = Value(); r != TDirect::Read) return r;
        ++elements;
        Blanks();
        if (!At(',')) break;
        ++FP;
        Blanks();
      }
      if (!At(']')) return TDirect::Unsure;
    }
    ++FP;
    --FDepth;
    return Go(FEvents.EndArray(elements));
  }

  // A string's characters: where they lie when it has no escape, else unescaped into room
  // kept for the next one. As the full reader, it passes on only valid UTF-8.
  TDirect String(std::string_view& text) {
    const unsigned char* start = ++FP;
    bool escaped = false, ascii = true;
    for (;;) {
      const unsigned char* run = FP;
      FP = SkipPlainJSONBytes(FP, FEnd);
      if (escaped) FText.append(reinterpret_cast<const char*>(run), static_cast<size_t>(FP - run));
      if (FP == FEnd) return TDirect::Unsure;
      const unsigned char c = *FP;
      if (c == '"') break;
      if (c < 0x20) return TDirect::Unsure;
      if (c == '\\') {
        if (!escaped) FText.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(FP - start));
        escaped = true;
        if (!Escape()) return TDirect::Unsure;
        continue;
      }
      ascii = false;
      if (escaped) FText.push_back(static_cast<char>(c));
      ++FP;
    }
    text = escaped ? std::string_view(FText)
                   : std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(FP - start));
    ++FP;
    if (!ascii && !IsValidUtf8(text.data(), text.size())) return TDirect::Unsure;
    return TDirect::Read;
  }

  // After a backslash, appended to FText; a \u of a surrogate is left to the full reader.
  bool Escape() {
    if (FEnd - FP < 2) return false;
    const unsigned char c = FP[1];
    FP += 2;
    switch (c) {
      case '"': case '\\': case '/': FText.push_back(static_cast<char>(c)); return true;
      case 'b': FText.push_back('\b'); return true;
      case 'f': FText.push_back('\f'); return true;
      case 'n': FText.push_back('\n'); return true;
      case 'r': FText.push_back('\r'); return true;
      case 't': FText.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    if (FEnd - FP < 4) return false;
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char h = FP[i];
      unsigned digit;
      if (h >= '0' && h <= '9') digit = h - '0';
      else if (h >= 'a' && h <= 'f') digit = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') digit = h - 'A' + 10;
      else return false;
      code = code * 16 + digit;
    }
    FP += 4;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    if (code < 0x80) {
      FText.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      FText.push_back(static_cast<char>(0xC0 | (code >> 6)));
      FText.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      FText.push_back(static_cast<char>(0xE0 | (code >> 12)));
      FText.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      FText.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return true;
  }

  bool Word(const char* word, size_t length) {
    if (static_cast<size_t>(FEnd - FP) < length || std::memcmp(FP, word, length) != 0) return false;
    FP += length;
    return true;
  }

  size_t Digits() {
    const unsigned char* from = FP;
    while (AtDigit()) ++FP;
    return static_cast<size_t>(FP - from);
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, passed on as its text. One whose integer
  // part or exponent is long enough that the full reader might find it beyond the double
  // range goes the way of such numbers (more than 300 integer digits or an exponent of three
  // digits are needed for that; these bounds lie well below).
  TDirect Number() {
    const unsigned char* start = FP;
    if (At('-')) ++FP;
    size_t integerDigits = 1;
    if (At('0')) ++FP;
    else if ((integerDigits = Digits()) == 0) return TDirect::Unsure;
    if (At('.')) {
      ++FP;
      if (Digits() == 0) return TDirect::Unsure;
    }
    if (At('e') || At('E')) {
      ++FP;
      if (At('+') || At('-')) ++FP;
      const size_t exponentDigits = Digits();
      if (exponentDigits == 0) return TDirect::Unsure;
      if (exponentDigits >= 3) return TDirect::BigNumber;
    }
    if (integerDigits >= 250) return TDirect::BigNumber;
    return Go(FEvents.Number(std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(FP - start))));
  }

  TJSONEvents& FEvents;
  const unsigned char* FP;
  const unsigned char* FEnd;
  int FDepth = 0;
  std::string FText;  // the unescaped characters of the last string that had an escape
};

// The text again with each number's own text given for a stand-in.
bool ReadMasked(std::string_view text, TJSONEvents& events) {
  std::string masked;
  std::deque<std::string> numbers;
  if (!MaskJSONNumbers(text, masked, numbers)) return false;
  events.Restart();
  return Read(masked, events, &numbers) == rapidjson::kParseErrorNone && numbers.empty();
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

namespace {

// What either reader refuses before reading.
bool Readable(std::string_view text) {
  // A zero byte would read as the end of the text; JSON has no raw zero bytes anywhere.
  // The general reader's offsets are 32-bit.
  return !text.empty() && !std::memchr(text.data(), '\0', text.size()) && text.size() <= 0xFFFFFFFFu;
}

bool ReadGeneral(std::string_view text, TJSONEvents& events) {
  const rapidjson::ParseErrorCode error = Read(text, events, nullptr);
  if (error != rapidjson::kParseErrorNumberTooBig) return error == rapidjson::kParseErrorNone;
  return ReadMasked(text, events);
}

}  // namespace

bool ReadJSONEvents(std::string_view text, TJSONEvents& events) {
  if (!Readable(text)) return false;
  switch (TDirectReader(text, events).Run()) {
    case TDirect::Read: return true;
    case TDirect::Stopped: return false;
    case TDirect::BigNumber: return ReadMasked(text, events);
    case TDirect::Unsure: events.Restart(); break;
  }
  return ReadGeneral(text, events);
}

bool ReadJSONEventsGeneral(std::string_view text, TJSONEvents& events) {
  return Readable(text) && ReadGeneral(text, events);
}

bool IsValidJSONText(std::string_view text) {
  TNoEvents none;
  return ReadJSONEvents(text, none);
}

}  // namespace ds
