/*
 * Checks the json values embedded in a message byte by byte, building nothing, and remembers where
 * the text of the last one lies. As the envelope is read, its member names arrive in order, and
 * the ones at depth 1 decide whether a later "j" starts a scan. The scan is a recursive descent
 * over one shared cursor: every step moves it past what it accepts, or records a fault and returns
 * false, which unwinds to the top. Only after a scan without fault do the bounds hold and may the
 * text be taken.
 */
#include "platform/wire/EmbeddedJSON.h"

#include <cstring>

#include "platform/json/PlainBytes.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

using TFault = TJSONValueScan::TFault;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence at p (no overlong form, no surrogate, at most
// U+10FFFF); 0 when there is none.
size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned c = p[0];
  auto tail = [&](size_t i, unsigned lo, unsigned hi) { return p + i < end && p[i] >= lo && p[i] <= hi; };
  // Continuation bytes and the overlong leads C0 and C1 end here, and so does ASCII, which the
  // caller must have handled before.
  if (c < 0xC2) return 0;
  if (c < 0xE0) return tail(1, 0x80, 0xBF) ? 2 : 0;
  if (c < 0xF0) {
    // The second byte carries the limits: after E0 a lower one would be overlong, after ED a
    // higher one a surrogate. ED A0 80 would spell U+D800 and fails, as A0 is above 9F.
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return tail(1, lo, hi) && tail(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c < 0xF5) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return tail(1, lo, hi) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// A recursive reading of one value (at most kMaxJSONDepth levels deep, so the stack stays small).
class TScanner {
 public:
  TScanner(std::string_view text, size_t at)
      : FBegin(reinterpret_cast<const unsigned char*>(text.data())), FP(FBegin + at), FEnd(FBegin + text.size()) {}

  TJSONValueScan Run() {
    TJSONValueScan scan;
    // End stays 0 after a fault, so Fault has to be looked at first. Whatever follows the value is
    // not examined.
    if (Value()) scan.End = static_cast<size_t>(FP - FBegin);
    scan.Fault = FFault;
    return scan;
  }

 private:
  bool Fail(TFault fault) {
    FFault = fault;
    return false;
  }
  void Blanks() {
    while (FP < FEnd && IsBlank(static_cast<char>(*FP))) ++FP;
  }
  bool At(char c) const { return FP < FEnd && *FP == static_cast<unsigned char>(c); }

  bool Value() {
    if (FP == FEnd) return Fail(TFault::Invalid);
    switch (*FP) {
      case '{': return Container('}');
      case '[': return Container(']');
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }

  // An object (close '}') or an array (close ']').
  bool Container(char close) {
    // Only containers count as levels. A failure leaves the count raised, which does no harm
    // because it ends the whole scan.
    if (++FDepth > kMaxJSONDepth) return Fail(TFault::TooDeep);
    ++FP;
    Blanks();
    if (At(close)) {
      ++FP;
      --FDepth;
      return true;
    }
    for (;;) {
      if (close == '}') {
        // A missing quote has recorded no fault yet, so Invalid is set here; a fault from the
        // string itself, such as NotUtf8, is kept.
        if (!At('"') || !String()) return FFault == TFault::None ? Fail(TFault::Invalid) : false;
        Blanks();
        if (!At(':')) return Fail(TFault::Invalid);
        ++FP;
        Blanks();
      }
      if (!Value()) return false;
      Blanks();
      if (At(',')) {
        // A comma demands another member: in [1,] the bracket is then read as a number and fails.
        ++FP;
        Blanks();
        continue;
      }
      if (!At(close)) return Fail(TFault::Invalid);
      ++FP;
      --FDepth;
      return true;
    }
  }

  bool String() {
    ++FP;
    for (;;) {
      FP = SkipPlainJSONBytes(FP, FEnd);
      if (FP == FEnd) return Fail(TFault::Invalid);
      const unsigned c = *FP;
      if (c == '"') {
        ++FP;
        return true;
      }
      if (c == '\\') {
        if (!Escape()) return false;
      } else if (c < 0x20) {
        return Fail(TFault::Invalid);
      } else {
        const size_t n = Utf8Length(FP, FEnd);
        if (n == 0) return Fail(TFault::NotUtf8);
        FP += n;
      }
    }
  }

  bool Hex4(const unsigned char* p, unsigned& value) const {
    // The length is tested first, so no digit is read beyond the end.
    if (FEnd - p < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = HexDigit(static_cast<char>(p[i]));
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
  }

  // After a backslash: a short escape, or \uXXXX, a high surrogate only with its low one.
  bool Escape() {
    ++FP;
    if (FP == FEnd) return Fail(TFault::Invalid);
    switch (*FP) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++FP;
        return true;
      case 'u': {
        unsigned code = 0, low = 0;
        if (!Hex4(FP + 1, code)) return Fail(TFault::Invalid);
        // The cursor stands on the u: that is one byte and four digits.
        FP += 5;
        if (code >= 0xDC00 && code <= 0xDFFF) return Fail(TFault::Invalid);
        if (code < 0xD800 || code > 0xDBFF) return true;
        if (FEnd - FP < 6 || FP[0] != '\\' || FP[1] != 'u' || !Hex4(FP + 2, low) || low < 0xDC00 || low > 0xDFFF)
          return Fail(TFault::Invalid);
        FP += 6;
        return true;
      }
      default: return Fail(TFault::Invalid);
    }
  }

  bool Word(const char* word) {
    const size_t n = std::strlen(word);
    // Only the prefix is compared: nullx passes as null, and the x is left to whoever reads on.
    if (static_cast<size_t>(FEnd - FP) < n || std::memcmp(FP, word, n) != 0) return Fail(TFault::Invalid);
    FP += n;
    return true;
  }

  bool Digits() {
    if (FP == FEnd || !IsDigit(static_cast<char>(*FP))) return Fail(TFault::Invalid);
    while (FP < FEnd && IsDigit(static_cast<char>(*FP))) ++FP;
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, of any size.
  bool Number() {
    if (At('-')) ++FP;
    // A leading 0 stands alone: of 01 only the 0 is taken.
    if (At('0')) ++FP;
    else if (!Digits()) return false;
    if (At('.')) {
      ++FP;
      if (!Digits()) return false;
    }
    if (At('e') || At('E')) {
      ++FP;
      if (At('+') || At('-')) ++FP;
      if (!Digits()) return false;
    }
    return true;
  }

  const unsigned char* FBegin;
  const unsigned char* FP;
  const unsigned char* FEnd;
  int FDepth = 0;
  TFault FFault = TFault::None;
};

}  // namespace

TJSONValueScan ScanJSONValue(std::string_view message, size_t at) { return TScanner(message, at).Run(); }

bool TEmbeddedJSON::EnvelopeKey(std::string_view name, int depth, size_t end) {
  // Each top-level name sets the flag anew, so a "j" under other members is passed over.
  if (depth == 1) {
    FInValues = name == "args" || name == "values";
    return true;
  }
  if (depth != 3 || !FInValues || name != "j") return true;
  // The value starts after the blanks, the colon and the blanks that follow its name; with
  // no colon the reader refuses the message itself.
  size_t i = end;
  while (i < FMessage.size() && IsBlank(FMessage[i])) ++i;
  if (i == FMessage.size() || FMessage[i] != ':') return true;
  for (++i; i < FMessage.size() && IsBlank(FMessage[i]);) ++i;
  FStart = i;
  const TJSONValueScan scan = ScanJSONValue(FMessage, i);
  FFault = scan.Fault;
  // On a fault FStart has already moved while FEnd and FAwaiting have not.
  if (FFault != TFault::None) return false;
  FEnd = scan.End;
  FAwaiting = true;
  return true;
}

std::string_view TEmbeddedJSON::TakeText() {
  FAwaiting = false;
  // In {"args":[{"j":[1,2]}]} the name ends at 13, the value spans 14 to 19, and these five bytes
  // are returned as a view into the message, not a copy.
  return FMessage.substr(FStart, FEnd - FStart);
}

}  // namespace ds::wire
