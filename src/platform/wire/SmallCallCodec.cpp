// Why this file exists and the rule it keeps. Most round trips are an execute and its
// result carrying a few plain scalars, and there building and walking a document was most
// of the codec's cost; this writes and reads those messages straight. It duplicates the
// general codec (MessageWriter, MessageDocument and MessageReader behind MessageCodec.h) on
// purpose, under one rule: its output is byte-identical to the general writer's and what it
// reads is the message the general decoder reads; on anything unusual (a value that is not
// a plain scalar, an escape, a blank, members in another order, a number near its limit) it
// declines and the general way does the work, with its checks and errors. SmallCallCodecTest
// and the codec fuzz target hold the two ways to that: change both or neither.
#include "platform/wire/SmallCallCodec.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/wire/RowEncoder.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

// Longer strings take the general way; a call that carries one is not a small call.
constexpr size_t kMaxPlainString = 4096;
// A number token longer than this may be one the general decoder refuses (a huge integer
// part); plain values are far shorter.
constexpr size_t kMaxNumberToken = 32;

// ---- writing -------------------------------------------------------------------------

// True for text the general writer copies as it is between its quotes.
bool NeedsNoEscape(std::string_view s) {
  // The cast keeps bytes from 0x80 up from counting as negative and so below 0x20. Such UTF-8 text
  // is written as it is, though PlainString leaves reading it to the general decoder.
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
  return true;
}

// Decides whether AppendPayload can write the value. The two switches must agree on the types.
bool IsPlain(const TWireValue& v) {
  // A null is plain whatever its type, JSONValue and Reader included, since its payload is just
  // "null".
  if (v.IsNull()) return true;
  switch (v.Type()) {
    case TDataType::Int32:
    case TDataType::Int64:
    case TDataType::Boolean:
    case TDataType::Callback:
      return true;
    // JSON has no text for NaN or the infinities.
    case TDataType::Double: return std::isfinite(v.AsDouble());
    case TDataType::DateTime: return std::isfinite(v.AsDateTime());
    case TDataType::WideString:
    case TDataType::AnsiString:
      return v.AsString().size() <= kMaxPlainString && NeedsNoEscape(v.AsString());
    case TDataType::JSONValue:
    case TDataType::Reader:
      return false;
  }
  return false;
}

template <typename TInt>
void AppendInt(TInt value, std::string& out) {
  // The longest 64-bit integer, "-9223372036854775808", has 20 characters, so to_chars cannot run
  // out of room and its error code is not looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// Expects a value that IsPlain accepted: strings are copied between quotes unescaped, and a
// non-null JSONValue or Reader would write nothing.
void AppendPayload(const TWireValue& v, std::string& out) {
  // The comma with void() turns the string reference append returns into a void result, which this
  // function may return.
  if (v.IsNull()) return out.append("null"), void();
  switch (v.Type()) {
    case TDataType::Int32: return AppendInt(v.AsInt32(), out);
    case TDataType::Int64: return AppendInt(v.AsInt64(), out);
    case TDataType::Callback: return AppendInt(v.AsCallbackId(), out);
    case TDataType::Boolean: return out.append(v.AsBoolean() ? "true" : "false"), void();
    case TDataType::Double: return AppendJSONDouble(v.AsDouble(), out);
    case TDataType::DateTime: return AppendJSONDouble(v.AsDateTime(), out);
    case TDataType::WideString:
    case TDataType::AnsiString:
      out.push_back('"');
      out.append(v.AsString());
      out.push_back('"');
      return;
    case TDataType::JSONValue:
    case TDataType::Reader:
      return;  // never plain
  }
}

// ---- reading -------------------------------------------------------------------------

// A number as the general decoder's document holds it: an integer literal as a 64-bit
// integer when it fits one, anything else as a double.
struct TNumber {
  bool Integral = false;
  bool Negative = false;
  int64_t Signed = 0;    // Integral && Negative
  uint64_t Unsigned = 0; // Integral && !Negative
  double Double = 0;     // !Integral

  // 9223372036854775808 is held in Unsigned but is one too large for int64_t, so it fails here and
  // can still serve as a double.
  bool FitsInt64() const {
    return Integral && (Negative || Unsigned <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  }
  // Valid only after FitsInt64 has returned true; otherwise it would give zero for a fraction or a
  // wrapped number.
  int64_t AsInt64() const { return Negative ? Signed : static_cast<int64_t>(Unsigned); }
  double AsDouble() const {
    // Double is set only for literals with a fraction or exponent; "5" sent for a Double value
    // comes from Unsigned.
    if (!Integral) return Double;
    return Negative ? static_cast<double>(Signed) : static_cast<double>(Unsigned);
  }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A forward reader over text it does not own. Literal, Number and PlainString move FAt only when
// they succeed, so a caller can try one literal after another at the same place.
class TCursor {
 public:
  explicit TCursor(std::string_view text) : FAt(text.data()), FEnd(text.data() + text.size()) {}

  bool AtEnd() const { return FAt == FEnd; }
  char Peek() const { return FAt < FEnd ? *FAt : '\0'; }

  bool Literal(std::string_view s) {
    // The remaining length is compared first, so the view never reaches past FEnd.
    if (static_cast<size_t>(FEnd - FAt) < s.size() || std::string_view(FAt, s.size()) != s) return false;
    FAt += s.size();
    return true;
  }

  // A number in JSON's grammar, converted as the general decoder converts it; false for
  // any number it might refuse or read otherwise.
  bool Number(TNumber& n) {
    // Scans with p and leaves FAt alone until the number is accepted; n may be partly filled when
    // this returns false.
    const char* start = FAt;
    const char* p = FAt;
    n.Negative = p < FEnd && *p == '-';
    if (n.Negative) ++p;
    if (p == FEnd || !IsDigit(*p)) return false;
    // After a leading zero no further digit is taken: "012" reads as 0, and the caller then fails
    // on the "1" where it expects punctuation.
    if (*p == '0') ++p;
    else
      while (p < FEnd && IsDigit(*p)) ++p;
    n.Integral = true;
    if (p < FEnd && *p == '.') {
      n.Integral = false;
      if (++p == FEnd || !IsDigit(*p)) return false;
      while (p < FEnd && IsDigit(*p)) ++p;
    }
    if (p < FEnd && (*p == 'e' || *p == 'E')) {
      n.Integral = false;
      ++p;
      bool minus = false;
      // The sign is consumed either way, but only '-' sets minus.
      if (p < FEnd && (*p == '+' || *p == '-')) minus = *p++ == '-';
      // Up to four digits are read so that a fourth shows the exponent is too long. "1e308"
      // passes, "1e309" and "1e0005" are refused here, and "1e-400" passes this test but is
      // refused by from_chars as out of range.
      int exponent = 0, digits = 0;
      while (p < FEnd && IsDigit(*p) && digits < 4) exponent = exponent * 10 + (*p++ - '0'), ++digits;
      // The general reader refuses a positive exponent beyond 308 itself.
      if (digits == 0 || digits > 3 || (!minus && exponent > 308)) return false;
    }
    if (static_cast<size_t>(p - start) > kMaxNumberToken) return false;
    // from_chars takes a minus only for signed targets, so -5 goes to Signed and 5 to Unsigned,
    // which reaches up to 18446744073709551615.
    if (n.Integral) {
      const auto [end, ec] = n.Negative ? std::from_chars(start, p, n.Signed) : std::from_chars(start, p, n.Unsigned);
      // An integer beyond 64 bits becomes a double there: not a plain value here.
      if (ec != std::errc() || end != p) return false;
    } else {
      const auto [end, ec] = std::from_chars(start, p, n.Double);
      if (ec != std::errc() || end != p || !std::isfinite(n.Double)) return false;
    }
    FAt = p;
    return true;
  }

  // A string of printable ASCII without escapes, the quotes taken off.
  bool PlainString(std::string_view& s, size_t maxLength) {
    if (FAt == FEnd || *FAt != '"') return false;
    const char* start = FAt + 1;
    const char* p = start;
    while (p < FEnd && *p != '"') {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
      // Counted after the step, so exactly maxLength characters pass and one more is refused.
      if (static_cast<size_t>(++p - start) > maxLength) return false;
    }
    if (p == FEnd) return false;
    // A view into the message text; whoever keeps the string must copy it.
    s = std::string_view(start, static_cast<size_t>(p - start));
    FAt = p + 1;
    return true;
  }

 private:
  const char* FAt;
  const char* FEnd;
};

// A positive id ("cmd").
bool ReadId(TCursor& in, int64_t& id) {
  TNumber n;
  if (!in.Number(n) || !n.FitsInt64() || n.AsInt64() <= 0) return false;
  id = n.AsInt64();
  return true;
}

// The payload of a value of the given type after "v":.
bool ReadPayload(TCursor& in, TDataType type, TWireValue& value) {
  // Tried before the type is looked at, so a null of any type is read, matching IsPlain.
  if (in.Literal("null")) {
    value = TWireValue::Null(type);
    return true;
  }
  TNumber n;
  switch (type) {
    case TDataType::Int32:
      // The literal must be an integer in range: "7.0" and "2147483648" are both left to the
      // general decoder.
      if (!in.Number(n) || !n.FitsInt64() || n.AsInt64() < std::numeric_limits<int32_t>::min() ||
          n.AsInt64() > std::numeric_limits<int32_t>::max())
        return false;
      value = TWireValue::Int32(static_cast<int32_t>(n.AsInt64()));
      return true;
    case TDataType::Int64:
      if (!in.Number(n) || !n.FitsInt64()) return false;
      value = TWireValue::Int64(n.AsInt64());
      return true;
    case TDataType::Callback:
      if (!in.Number(n) || !n.FitsInt64() || n.AsInt64() <= 0) return false;
      value = TWireValue::Callback(n.AsInt64());
      return true;
    case TDataType::Double:
    case TDataType::DateTime:
      // Integer literals are fine here too and are converted, so "45000" becomes 45000.0.
      if (!in.Number(n)) return false;
      value = type == TDataType::Double ? TWireValue::Double(n.AsDouble()) : TWireValue::DateTime(n.AsDouble());
      return true;
    case TDataType::Boolean:
      if (in.Literal("true")) value = TWireValue::Boolean(true);
      else if (in.Literal("false")) value = TWireValue::Boolean(false);
      else return false;
      return true;
    case TDataType::WideString:
    case TDataType::AnsiString: {
      std::string_view s;
      if (!in.PlainString(s, kMaxPlainString)) return false;
      value = type == TDataType::WideString ? TWireValue::WideString(std::string(s))
                                            : TWireValue::AnsiString(std::string(s));
      return true;
    }
    case TDataType::JSONValue:
    case TDataType::Reader:
      return false;
  }
  return false;
}

// [{"o":N,"t":"type","v":payload},...]
bool ReadValues(TCursor& in, std::vector<TOrdinalValue>& values) {
  // values must come in empty, as entries are appended and the limit is tested by equality with
  // its size.
  if (!in.Literal("[")) return false;
  if (in.Literal("]")) return true;
  do {
    // Tested before reading the next entry: kMaxParameters entries are accepted, one more is not.
    if (values.size() == kMaxParameters) return false;
    TNumber ordinal;
    if (!in.Literal("{\"o\":") || !in.Number(ordinal) || !ordinal.FitsInt64() || ordinal.AsInt64() < 0 ||
        ordinal.AsInt64() >= static_cast<int64_t>(kMaxParameters))
      return false;
    std::string_view name;
    // The type comes before the payload because it decides how the payload is read. Names longer
    // than 16 characters are not read on this path.
    if (!in.Literal(",\"t\":") || !in.PlainString(name, 16) || name.empty()) return false;
    const auto type = DataTypeFromName(name);
    if (!type || !in.Literal(",\"v\":")) return false;
    // The reference stays valid for this round, since the vector grows again only in the next one.
    TOrdinalValue& ov = values.emplace_back();
    ov.Ordinal = static_cast<int32_t>(ordinal.AsInt64());
    if (!ReadPayload(in, *type, ov.Value) || !in.Literal("}")) return false;
  } while (in.Literal(","));
  return in.Literal("]");
}

}  // namespace

bool EncodeSmallCall(const TMessage& message, std::string& out) {
  // Points into message, so both kinds share the checks and the loop below without copying their
  // values.
  const std::vector<TOrdinalValue>* values = nullptr;
  int64_t command = 0;
  std::string_view head, list;
  if (const auto* call = std::get_if<TExecuteMsg>(&message)) {
    values = &call->Args;
    command = call->Command;
    head = "{\"op\":\"execute\",\"cmd\":";
    list = ",\"args\":[";
  } else if (const auto* result = std::get_if<TResultMsg>(&message)) {
    values = &result->Values;
    command = result->Command;
    head = "{\"op\":\"result\",\"cmd\":";
    list = ",\"values\":[";
  } else {
    return false;
  }
  if (values->size() > kMaxParameters) return false;
  // The whole list is checked before the first append, so out is unchanged when this returns
  // false.
  for (const TOrdinalValue& ov : *values)
    if (!IsPlain(ov.Value)) return false;
  out.append(head);
  AppendInt(command, out);
  out.append(list);
  for (size_t i = 0; i < values->size(); ++i) {
    const TOrdinalValue& ov = (*values)[i];
    out.append(i == 0 ? std::string_view("{\"o\":") : std::string_view(",{\"o\":"));
    AppendInt(ov.Ordinal, out);
    out.append(std::string_view(",\"t\":\""));
    // Goes between quotes without escaping, so type names must stay free of characters that need
    // it.
    out.append(DataTypeName(ov.Value.Type()));
    out.append(std::string_view("\",\"v\":"));
    AppendPayload(ov.Value, out);
    out.push_back('}');
  }
  out.append("]}");
  return true;
}

// On false, message may already have been replaced by a partly read call, so its content must not
// be used.
bool DecodeSmallCall(std::string_view json, TMessage& message) {
  TCursor in(json);
  if (!in.Literal("{\"op\":\"")) return false;
  int64_t command = 0;
  if (in.Literal("execute\",\"cmd\":")) {
    if (!ReadId(in, command) || !in.Literal(",\"args\":")) return false;
    TExecuteMsg& call = message.emplace<TExecuteMsg>();
    call.Command = command;
    // The text must end right after the closing brace; even a trailing space or newline gives
    // false.
    return ReadValues(in, call.Args) && in.Literal("}") && in.AtEnd();
  }
  if (in.Literal("result\",\"cmd\":")) {
    if (!ReadId(in, command) || !in.Literal(",\"values\":")) return false;
    TResultMsg& result = message.emplace<TResultMsg>();
    result.Command = command;
    return ReadValues(in, result.Values) && in.Literal("}") && in.AtEnd();
  }
  return false;
}

}  // namespace ds::wire
