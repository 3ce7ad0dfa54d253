/*
 * Turns the wire rows of an insert call into department values, refusing the whole call at the
 * first broken rule. The columns are resolved once into indexes of the table's fields, and each
 * row is then read through that mapping. The cell helpers return an empty optional for a null cell
 * and raise an error naming the column for a wrong type or value. Nothing is written here, so a
 * refusal leaves no trace in the store.
 */
#include "server/classes/DepartmentRowReader.h"

#include <charconv>
#include <cmath>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "platform/sys/AnsiCodePage.h"
#include "server/store/ChangeRules.h"
#include "server/store/TableDef.h"

namespace ds::server {
namespace {

using wire::TDataType;

bool IsText(TDataType type) { return type == TDataType::AnsiString || type == TDataType::WideString; }

// The limit counts characters, not bytes, so accented letters that take two bytes in UTF-8 count
// once. The text is returned as it came, untrimmed.
std::optional<std::string> TextCell(const wire::TWireValue& value, const std::string& column, int maxLength) {
  if (value.IsNull()) return std::nullopt;
  if (!IsText(value.Type())) throw EDatabaseError(FormatS("%s must be text", {column}));
  const std::string& text = value.AsString();
  if (HoldsNulCharacter(text)) throw EDatabaseError(NulCharacterReason(column));
  if (Utf8Length(text) > static_cast<size_t>(maxLength))
    throw EDatabaseError(FormatS("%s is longer than %s characters", {column, std::to_string(maxLength)}));
  // Every text column of a department is ANSI: what the code page lacks would read back as '?'.
  if (!FitsAnsiCodePage(text)) throw EDatabaseError(NotInCodePageReason(column));
  return text;
}

// Accepts the numeric wire types as well as text holding a number. An Int64 beyond 2^53 may be
// rounded on its way to double.
std::optional<double> NumberCell(const wire::TWireValue& value, const std::string& column) {
  if (value.IsNull()) return std::nullopt;
  switch (value.Type()) {
    case TDataType::Int32: return value.AsInt32();
    case TDataType::Int64: return static_cast<double>(value.AsInt64());
    case TDataType::Double: return value.AsDouble();
    default: break;
  }
  if (!IsText(value.Type())) throw EDatabaseError(FormatS("%s must be a number", {column}));
  // Trimmed because from_chars does not skip leading blanks, and the end check below would refuse
  // trailing ones.
  const std::string text = Trim(value.AsString());
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end check refuses text with a tail: "12,5" stops at the comma, as from_chars takes only a
  // point whatever the locale. The finite check is needed because from_chars accepts "inf" and
  // "nan".
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
    throw EDatabaseError(FormatS("%s must be a number, not '%s'", {column, value.AsString()}));
  return number;
}

// A Double cell is refused even when its value is whole, such as 5.0. Text goes through StrToInt,
// whose error is replaced by one that names the column.
std::optional<int64_t> WholeNumberCell(const wire::TWireValue& value, const std::string& column) {
  if (value.IsNull()) return std::nullopt;
  if (value.Type() == TDataType::Int32) return value.AsInt32();
  if (value.Type() == TDataType::Int64) return value.AsInt64();
  if (!IsText(value.Type())) throw EDatabaseError(FormatS("%s must be a whole number", {column}));
  try {
    return StrToInt(value.AsString());
  } catch (const EConvertError&) {
    throw EDatabaseError(FormatS("%s must be a whole number, not '%s'", {column, value.AsString()}));
  }
}

// fieldOf[c] is the table field for column c, and the tests below use the table's name for it, not
// the client's spelling. A column the client left out keeps its value empty, just as a null cell
// does.
TDepartmentValues ReadRow(const std::vector<wire::TColumnDesc>& columns, const wire::TWireRow& row,
                          const std::vector<int>& fieldOf) {
  const TTableDef& table = DepartmentTable();
  TDepartmentValues values;
  std::optional<std::string> name;
  for (size_t c = 0; c < columns.size(); ++c) {
    const TFieldDef& field = table.Fields[fieldOf[c]];
    const std::string column(field.Name);
    const wire::TWireValue& cell = row[c];
    if (column == "DEPARTMENT") name = TextCell(cell, column, field.Size);
    if (column == "HEAD_DEPT") values.HeadDept = TextCell(cell, column, field.Size);
    if (column == "LOCATION") values.Location = TextCell(cell, column, field.Size);
    if (column == "PHONE_NO") values.PhoneNo = TextCell(cell, column, field.Size);
    if (column == "MNGR_NO") {
      values.MngrNo = WholeNumberCell(cell, column);
      // The cell is read as 64 bits, so 2147483648 arrives intact and is refused here instead of
      // wrapping to a negative number.
      if (values.MngrNo && (*values.MngrNo < INT32_MIN || *values.MngrNo > INT32_MAX))
        throw EDatabaseError("MNGR_NO is out of range");
    }
    if (column == "BUDGET") {
      values.Budget = NumberCell(cell, column);
      if (values.Budget && *values.Budget < 0) throw EDatabaseError("BUDGET must not be negative");
      // Needs its own test, since -0.0 < 0 is false and passes the check above.
      if (values.Budget && IsNegativeZero(*values.Budget)) throw EDatabaseError(NegativeZeroReason(column));
    }
  }
  // A missing column, a null cell and a blank text all end here. Trim serves the test only: the
  // name is stored with its blanks.
  if (!name || Trim(*name).empty()) throw EDatabaseError("DEPARTMENT must have a value");
  values.Department = *name;
  return values;
}

}  // namespace

std::vector<TDepartmentValues> ReadDepartmentRows(const wire::TWireReader& reader) {
  // Only the rows already in the reader are looked at, so one with more to fetch would be inserted
  // in part.
  if (!reader.Eof || reader.Id != 0) throw EDatabaseError("The department rows must come whole with the call");
  const TTableDef& table = DepartmentTable();
  // Runs parallel to reader.Columns: entry i is the table index of column i.
  std::vector<int> fieldOf;
  for (const auto& column : reader.Columns) {
    const int field = table.FieldIndex(column.Name);
    if (field < 0) throw EDatabaseError(FormatS("Unknown column '%s' in the department row", {column.Name}));
    if (table.Fields[field].Name == "DEPT_NO")
      throw EDatabaseError("DEPT_NO cannot be given: the server numbers new departments");
    // Without this, the later of two equal columns would silently overwrite the earlier one in
    // ReadRow.
    for (int earlier : fieldOf)
      if (earlier == field) throw EDatabaseError(FormatS("Column '%s' appears twice", {column.Name}));
    fieldOf.push_back(field);
  }
  std::vector<TDepartmentValues> rows;
  for (const auto& row : reader.Rows) {
    // ReadRow indexes the row by column without a bounds check and relies on this.
    if (row.size() != reader.Columns.size()) throw EDatabaseError("A department row does not match its columns");
    rows.push_back(ReadRow(reader.Columns, row, fieldOf));
  }
  return rows;
}

}  // namespace ds::server
