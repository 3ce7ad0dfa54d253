/*
 * Converts cells between their stored form, the typed wire values of readers, and the JSON of
 * deltas and parameters. The field's kind picks the conversion and the cell must hold what that
 * kind expects: int64_t for integers and Booleans, std::string for both text kinds, a number for
 * doubles and dates. Outgoing cells pass through ToWire or CellToJSON. Incoming JSON ends in the
 * CellFromJSON overload that fills a given cell, where the checks are made. Dates cross JSON as
 * ISO text, written and read by the last two functions.
 */
#include "server/providers/WireCells.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "server/store/ChangeRules.h"

namespace ds::server {

wire::TDataType WireType(TFieldKind kind) {
  switch (kind) {
    case TFieldKind::Int32: return wire::TDataType::Int32;
    case TFieldKind::Boolean: return wire::TDataType::Boolean;
    case TFieldKind::Double: return wire::TDataType::Double;
    case TFieldKind::DateTime: return wire::TDataType::DateTime;
    case TFieldKind::AnsiString: return wire::TDataType::AnsiString;
    case TFieldKind::WideString: return wire::TDataType::WideString;
  }
  return wire::TDataType::WideString;
}

wire::TColumnDesc ColumnOf(const TFieldDef& field) {
  // The size goes out for text kinds alone; a column of another kind reports 0 whatever field.Size
  // holds.
  return {std::string(field.Name), WireType(field.Kind), IsTextKind(field.Kind) ? field.Size : 0,
          field.Required, static_cast<int32_t>(field.Flags)};
}

std::vector<wire::TColumnDesc> ColumnsOf(const TTableDef& table) {
  std::vector<wire::TColumnDesc> columns;
  for (const auto& field : table.Fields) columns.push_back(ColumnOf(field));
  return columns;
}

wire::TWireValue ToWire(const TStoreValue& cell, TFieldKind kind) {
  // NULL has to be handled before the switch, because std::get throws on a cell that holds no
  // value.
  if (IsNull(cell)) return wire::TWireValue::Null(WireType(kind));
  // A Double or DateTime cell may also hold a whole number: a stored 3 goes out as 3.0.
  auto asDouble = [&] {
    return std::holds_alternative<double>(cell) ? std::get<double>(cell)
                                                : static_cast<double>(std::get<int64_t>(cell));
  };
  switch (kind) {
    case TFieldKind::Int32: return wire::TWireValue::Int32(static_cast<int32_t>(std::get<int64_t>(cell)));
    case TFieldKind::Boolean: return wire::TWireValue::Boolean(std::get<int64_t>(cell) != 0);
    case TFieldKind::Double: return wire::TWireValue::Double(asDouble());
    case TFieldKind::DateTime: return wire::TWireValue::DateTime(asDouble());
    case TFieldKind::AnsiString: return wire::TWireValue::AnsiString(std::get<std::string>(cell));
    case TFieldKind::WideString: return wire::TWireValue::WideString(std::get<std::string>(cell));
  }
  return wire::TWireValue::Null(WireType(kind));
}

wire::TWireRow ToWireRow(const TStoreRow& row, const TTableDef& table) {
  wire::TWireRow wireRow;
  wireRow.reserve(row.size());
  // Cells and fields are paired by position, so the row must not have more cells than the table
  // has fields.
  for (size_t i = 0; i < row.size(); ++i) wireRow.push_back(ToWire(row[i], table.Fields[i].Kind));
  return wireRow;
}

namespace {

// The value as its compact JSON text shows it (strings between quotes, nothing escaped).
std::string Shown(const TJSONCell& value) {
  switch (value.Kind) {
    // The quotes count towards the 64 bytes: a text of 62 bytes is shown whole, while a longer one
    // loses its closing quote.
    case TJSONKind::String: return ("\"" + std::string(value.Text) + "\"").substr(0, kShownValueLength);
    case TJSONKind::True: return "true";
    case TJSONKind::False: return "false";
    case TJSONKind::Null: return "null";
    default: return std::string(value.Text.substr(0, kShownValueLength));
  }
}

}  // namespace

// Each check comes before the assignment, so a refused value leaves the cell as it was.
void CellFromJSON(const TJSONCell& value, const TFieldDef& field, TStoreValue& into) {
  // Null is accepted whatever the field's kind; field.Required is not consulted here.
  if (value.Kind == TJSONKind::Null) {
    into = std::monostate();
    return;
  }
  // Builds the exception but leaves the throw to the caller, for example: Field 'QTY' needs an
  // integer, not "abc".
  auto wrong = [&](const char* expected) {
    return EDatabaseError(FormatS("Field '%s' needs %s, not %s", {field.Name, expected, Shown(value)}));
  };
  const bool number = value.Kind == TJSONKind::Number;
  switch (field.Kind) {
    case TFieldKind::Int32:
      if (!number) throw wrong("an integer");
      try {
        into = static_cast<int64_t>(StrToInt(value.Text));
        return;
      } catch (const EConvertError&) {
        // The conversion error does not know the field, so it is replaced by one that names it.
        throw wrong("a 32-bit integer");
      }
    case TFieldKind::Boolean:
      // Truth values are stored as 1 and 0, yet the JSON numbers 1 and 0 are refused here.
      if (value.Kind == TJSONKind::True) into = int64_t{1};
      else if (value.Kind == TJSONKind::False) into = int64_t{0};
      else throw wrong("true or false");
      return;
    case TFieldKind::Double:
      if (!number) throw wrong("a number");
      // Infinity could be stored but never sent again.
      if (const double d = TJSONNumber::TextToDouble(value.Text); std::isfinite(d)) {
        // Negative zero counts as finite, so it needs a test of its own.
        if (IsNegativeZero(d)) throw EDatabaseError(NegativeZeroReason(field.Name));
        into = d;
        return;
      }
      throw wrong("a finite number");
    case TFieldKind::DateTime:
      // A bare number such as 45000 is refused, although the store holds dates as numbers.
      if (value.Kind != TJSONKind::String) throw wrong("a date and time text");
      try {
        into = IsoTextToDateTime(value.Text);
        return;
      } catch (const EConvertError&) {
        throw wrong("a date and time text");
      }
    case TFieldKind::AnsiString:
    case TFieldKind::WideString:
      if (value.Kind != TJSONKind::String) throw wrong("a string");
      if (HoldsNulCharacter(value.Text)) throw EDatabaseError(NulCharacterReason(field.Name));
      // Assigning to a string already in the cell reuses its capacity, which spares an allocation
      // when one cell is filled again and again.
      if (auto* text = std::get_if<std::string>(&into)) text->assign(value.Text);
      else into.emplace<std::string>(value.Text);
      return;
  }
  // The cases above all return or throw, so this is reached only by a kind the switch does not
  // list.
  throw wrong("a value");
}

TStoreValue CellFromJSON(const TJSONCell& value, const TFieldDef& field) {
  TStoreValue cell;
  CellFromJSON(value, field, cell);
  return cell;
}

TStoreValue CellFromJSON(const TJSONValue& value, const TFieldDef& field) {
  const TJSONKind kind = value.Kind();
  switch (kind) {
    case TJSONKind::String:
    // The cast holds for numbers only as long as their class derives from TJSONString.
    case TJSONKind::Number: return CellFromJSON(TJSONCell{kind, static_cast<const TJSONString&>(value).Text()}, field);
    case TJSONKind::Object:
    case TJSONKind::Array: {
      // No field kind takes an object or array, so this text serves just the error message. It
      // needs a named variable because TJSONCell merely views it.
      const std::string text = value.ToString();
      return CellFromJSON(TJSONCell{kind, text}, field);
    }
    default: return CellFromJSON(TJSONCell{kind, {}}, field);
  }
}

TJSONValuePtr CellToJSON(const TStoreValue& cell, TFieldKind kind) {
  if (IsNull(cell)) return std::make_unique<TJSONNull>();
  auto asDouble = [&] {
    return std::holds_alternative<double>(cell) ? std::get<double>(cell)
                                                : static_cast<double>(std::get<int64_t>(cell));
  };
  switch (kind) {
    case TFieldKind::Int32: return std::make_unique<TJSONNumber>(std::get<int64_t>(cell));
    case TFieldKind::Boolean:
      // Any non-zero number counts as true, as in ToWire.
      if (std::get<int64_t>(cell)) return std::make_unique<TJSONTrue>();
      return std::make_unique<TJSONFalse>();
    case TFieldKind::Double: return std::make_unique<TJSONNumber>(asDouble());
    case TFieldKind::DateTime: return std::make_unique<TJSONString>(DateTimeToIsoText(asDouble()));
    case TFieldKind::AnsiString:
    case TFieldKind::WideString: return std::make_unique<TJSONString>(std::get<std::string>(cell));
  }
  return std::make_unique<TJSONNull>();
}

std::string DateTimeToIsoText(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  // The usual result takes 23 characters and the terminator; snprintf cuts off anything beyond the
  // buffer.
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return text;
}

// Checks the shape first, then the ranges, and encodes last. "2024-02-29T10:30:00" passes with 0
// milliseconds; "2023-02-29T10:30:00" has the right shape but fails the leap year test.
TDateTime IsoTextToDateTime(std::string_view text) {
  auto bad = [&] { return EConvertError(FormatS("'%s' is not a valid date and time", {text})); };
  // 19 characters is the form without a fraction, 23 the one with a dot and three digits. This
  // also keeps the index below within kPattern.
  if (text.size() != 19 && text.size() != 23) throw bad();
  static const char kPattern[] = "dddd-dd-ddTdd:dd:dd.ddd";
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' stands for one digit and other characters must match exactly, so a space in place of
    // the 'T' is refused.
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) throw bad();
  }
  auto number = [&](size_t at, size_t length) {
    int n = 0;
    for (size_t i = at; i < at + length; ++i) n = n * 10 + (text[i] - '0');  // digits checked above
    return n;
  };
  const int y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
            s = number(17, 2), ms = text.size() == 23 ? number(20, 3) : 0;
  // February is listed with 29 days; the leap test below takes the last one away in common years.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year, 1900 is not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is tested before it indexes kDays, as month 0 would read ahead of the array. Hours,
  // minutes and seconds need no lower bound, since digits alone cannot give a negative number.
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 ||
      mi > 59 || s > 59)
    throw bad();
  return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

}  // namespace ds::server
