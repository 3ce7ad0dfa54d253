#pragma once
#include <cstdint>
#include <string>

namespace ds {

/// Data types of fields and parameters, numbered as the platform numbers them.
enum TFieldType : int {
  ftUnknown = 0, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
  ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
  ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar,
  ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob,
  ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar,
  ftWideMemo
};

/// The platform's display name of a field type ("String", "Integer", "WideString", ...).
std::string FieldTypeName(TFieldType type);
/// The "ftXxx" identifier of a field type, as used in JSON parameter lists.
std::string FieldTypeIdent(TFieldType type);
/// The field type named by an "ftXxx" identifier; ftUnknown when there is none.
TFieldType FieldTypeFromIdent(const std::string& ident);
/// True for the types this engine stores (string, wide string, integers, boolean, float, dates).
bool IsSupportedFieldType(TFieldType type);

/// How a field takes part in applying updates; a bit set.
enum TProviderFlag : uint8_t { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };
using TProviderFlags = uint8_t;
/// The default flags of a field: in update and in where.
inline constexpr TProviderFlags kDefaultProviderFlags = pfInUpdate | pfInWhere;

/// The kind of a change in a change log.
enum class TUpdateKind { ukModify, ukInsert, ukDelete };
/// "ukModify", "ukInsert", "ukDelete".
const char* UpdateKindIdent(TUpdateKind kind);

/// What reconciling does to a refused change.
enum class TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

}  // namespace ds
