#include "server/store/DeltaRules.h"

#include <cstdint>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds::server {
namespace {

bool KindFits(TFieldKind kind, const TStoreValue& value) {
  if (IsNull(value)) return true;
  switch (kind) {
    case TFieldKind::Int32: {
      if (!std::holds_alternative<int64_t>(value)) return false;
      int64_t v = std::get<int64_t>(value);
      return v >= INT32_MIN && v <= INT32_MAX;
    }
    case TFieldKind::Boolean: {
      if (!std::holds_alternative<int64_t>(value)) return false;
      int64_t v = std::get<int64_t>(value);
      return v == 0 || v == 1;
    }
    case TFieldKind::Double:
    case TFieldKind::DateTime:
      return std::holds_alternative<double>(value) || std::holds_alternative<int64_t>(value);
    case TFieldKind::AnsiString:
    case TFieldKind::WideString: return std::holds_alternative<std::string>(value);
  }
  return false;
}

const char* KindName(TFieldKind kind) {
  switch (kind) {
    case TFieldKind::Int32: return "a 32-bit integer";
    case TFieldKind::Boolean: return "a Boolean";
    case TFieldKind::Double: return "a number";
    case TFieldKind::DateTime: return "a date and time";
    case TFieldKind::AnsiString:
    case TFieldKind::WideString: return "text";
  }
  return "?";
}

const char* ChangeName(TUpdateKind kind) {
  switch (kind) {
    case TUpdateKind::Modify: return "update";
    case TUpdateKind::Insert: return "insert";
    case TUpdateKind::Delete: return "delete";
  }
  return "?";
}

}  // namespace

void CheckChangeShape(const TTableDef& table, const TRowChange& change, size_t index) {
  const size_t count = table.Fields.size();
  // Named only when something is wrong: this runs for every change of a delta.
  auto where = [&] { return "Change " + std::to_string(index + 1) + " (" + ChangeName(change.Kind) + ")"; };
  if (change.OldValues.size() != count || change.NewValues.size() != count)
    throw EDatabaseError(where() + " does not have the " + std::to_string(count) + " fields of " +
                         std::string(table.Name));
  for (size_t i = 0; i < count; ++i) {
    const TFieldDef& field = table.Fields[i];
    for (const auto* cell : {&change.OldValues[i], &change.NewValues[i]})
      if (cell->has_value() && !KindFits(field.Kind, **cell))
        throw EDatabaseError(FormatS("%s: field '%s' must hold %s",
                                     {where(), field.Name, KindName(field.Kind)}));
    if (change.Kind != TUpdateKind::Insert && (field.Flags & pfInWhere) && !change.OldValues[i])
      throw EDatabaseError(FormatS("%s lacks the original value of field '%s'", {where(), field.Name}));
  }
}

void WrittenFields(const TTableDef& table, const std::vector<std::optional<TStoreValue>>& values,
                   std::vector<int>& fields) {
  fields.clear();
  for (size_t i = 0; i < table.Fields.size(); ++i)
    if (values[i] && (table.Fields[i].Flags & pfInUpdate)) fields.push_back(static_cast<int>(i));
}

std::vector<int> WhereFields(const TTableDef& table) {
  std::vector<int> fields;
  for (size_t i = 0; i < table.Fields.size(); ++i)
    if (table.Fields[i].Flags & pfInWhere) fields.push_back(static_cast<int>(i));
  return fields;
}

}  // namespace ds::server
