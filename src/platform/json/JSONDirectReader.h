#pragma once
// The direct read of common JSON texts, shared by the readers that pass on events and the
// parser that builds a tree: a handler type of its own makes its calls direct ones.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "JSONEvents.h"
#include "PlainBytes.h"
#include "Utf8.h"

namespace ds {

// How far reading the text directly went.
enum class TDirect {
  Read,       // the whole text, every event passed on
  Stopped,    // an event asked to stop
  Unsure,     // something the direct read leaves to the full reader (a fault, a surrogate)
  BigNumber,  // a number that may lie beyond the double range
};

// Reads the common run of texts straight from their bytes, passing on exactly the events the
// full reader (ReadJSONEventsGeneral) passes on, with strings unescaped only where they hold
// an escape. Whatever it does not know for certain it leaves to the full reader, which then
// reads the text again; so is deep nesting, which this reader would follow by recursion.
// A string's text lies in the text read unless it had an escape; then it lasts only until
// the next string with one.
template <typename THandler>
class TDirectReader {
 public:
  static constexpr int kMaxDepth = 32;

  TDirectReader(std::string_view text, THandler& events)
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

  THandler& FEvents;
  const unsigned char* FP;
  const unsigned char* FEnd;
  int FDepth = 0;
  std::string FText;  // the unescaped characters of the last string that had an escape
};

/// False for text that no reader reads: empty, holding a zero byte (which would read as the
/// end of the text; JSON has none anywhere) or beyond the general reader's 32-bit offsets.
bool IsReadableJSONText(std::string_view text);

/// The general reader on the text with each number's own text given for a stand-in, for
/// numbers beyond the double range; the events start again from a Restart. False for text
/// that is not readable.
bool ReadJSONEventsMasked(std::string_view text, TJSONEvents& events);

/// ReadJSONEvents, its direct read calling the handler's own members.
template <typename THandler>
bool ReadJSONEventsWith(std::string_view text, THandler& events) {
  // The direct read finds a zero byte itself (as a fault): the general reader's check that
  // reads the whole text first is left to that reader.
  if (text.size() > 0xFFFFFFFFu) return false;
  switch (TDirectReader<THandler>(text, events).Run()) {
    case TDirect::Read: return true;
    case TDirect::Stopped: return false;
    case TDirect::BigNumber: return ReadJSONEventsMasked(text, events);
    case TDirect::Unsure: events.Restart(); break;
  }
  return ReadJSONEventsGeneral(text, events);
}

}  // namespace ds
