/*
 * Translates field types and update kinds to and from text, and tells which field types can be
 * stored. The identifier functions build on the display names, so one table serves both
 * directions.
 */
#include "platform/db/FieldType.h"

#include <array>

namespace ds {

namespace {
// Indexed by the enum value, so the order must match TFieldType exactly. A missing entry would
// leave a null pointer at the end, which FieldTypeName would then turn into a string.
constexpr std::array<const char*, ftWideMemo + 1> kNames = {
    "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD", "Date",
    "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic", "FmtMemo",
    "ParadoxOle", "dBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString", "LargeInt", "ADT",
    "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant", "Interface", "IDispatch", "Guid",
    "TimeStamp", "FMTBcd", "FixedWideChar", "WideMemo"};
}  // namespace

std::string FieldTypeName(TFieldType type) {
  // Guards the table against integers cast to the enum from outside its range.
  if (type < 0 || type > ftWideMemo) return "Unknown";
  return kNames[static_cast<size_t>(type)];
}

std::string FieldTypeIdent(TFieldType type) {
  std::string name = FieldTypeName(type);
  // The identifiers differ from the display names only in letter case.
  if (type == ftSmallint) name = "Smallint";
  if (type == ftLargeint) name = "Largeint";
  return "ft" + name;
}

TFieldType FieldTypeFromIdent(const std::string& ident) {
  for (int t = ftUnknown; t <= ftWideMemo; ++t) {
    // Compares with the generated identifier, letter case included: "ftSmallint" is found,
    // "ftSmallInt" gives ftUnknown.
    if (FieldTypeIdent(static_cast<TFieldType>(t)) == ident) return static_cast<TFieldType>(t);
  }
  return ftUnknown;
}

bool IsSupportedFieldType(TFieldType type) {
  switch (type) {
    case ftString: case ftWideString: case ftSmallint: case ftInteger: case ftLargeint:
    case ftBoolean: case ftFloat: case ftDate: case ftTime: case ftDateTime:
      return true;
    default:
      return false;
  }
}

const char* UpdateKindIdent(TUpdateKind kind) {
  switch (kind) {
    case TUpdateKind::ukModify: return "ukModify";
    case TUpdateKind::ukInsert: return "ukInsert";
    case TUpdateKind::ukDelete: return "ukDelete";
  }
  return "ukModify";
}

}  // namespace ds
