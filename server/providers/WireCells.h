#pragma once
// Conversions between stored cells and what travels: typed wire values in readers, and
// the JSON forms of deltas and parameters.
#include <string>

#include "platform/json/JSON.h"
#include "platform/sys/FormatSettings.h"
#include "platform/wire/WireValue.h"
#include "server/store/StoreRecords.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// The wire type of a field kind.
wire::TDataType WireType(TFieldKind kind);
/// The reader column of a field: name, type, size, required, provider flags.
wire::TColumnDesc ColumnOf(const TFieldDef& field);
/// The reader columns of a table, in field order.
std::vector<wire::TColumnDesc> ColumnsOf(const TTableDef& table);
/// A stored cell as a wire value of the field's type (NULL keeps the type).
wire::TWireValue ToWire(const TStoreValue& cell, TFieldKind kind);
/// A stored row as a wire row of the table's columns.
wire::TWireRow ToWireRow(const TStoreRow& row, const TTableDef& table);

/// A JSON value as a cell is read from it: its kind, and a string's characters, a number's
/// text or (object, array) its compact text as far as messages show it.
struct TJSONCell {
  TJSONKind Kind = TJSONKind::Null;
  std::string_view Text;
};

/// A JSON value of a delta or parameter as a cell of the field; raises EDatabaseError
/// naming the field when the JSON kind does not fit.
TStoreValue CellFromJSON(const TJSONCell& value, const TFieldDef& field);
/// CellFromJSON into a cell whose text room is reused.
void CellFromJSON(const TJSONCell& value, const TFieldDef& field, TStoreValue& into);
TStoreValue CellFromJSON(const TJSONValue& value, const TFieldDef& field);
/// The most of a value's text that a message about it shows.
inline constexpr size_t kShownValueLength = 64;
/// A stored cell in its JSON form.
TJSONValuePtr CellToJSON(const TStoreValue& cell, TFieldKind kind);

/// "YYYY-MM-DDTHH:MM:SS.zzz".
std::string DateTimeToIsoText(TDateTime value);
/// Reads "YYYY-MM-DDTHH:MM:SS" with optional ".zzz"; raises EConvertError otherwise.
TDateTime IsoTextToDateTime(std::string_view text);

}  // namespace ds::server
