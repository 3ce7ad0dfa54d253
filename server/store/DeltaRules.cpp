/*
 * Checks that a change fits its table and lists the fields it writes or matches on.
 * CheckChangeShape should come before the rest, since the field lists and the row rules index
 * values by field without checking the count. Templates serve both unpacked changes and views
 * through the CellAccess.h functions. Field lists hold positions in the table, in ascending order.
 */
#include "server/store/DeltaRules.h"

#include <cstdint>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "server/store/CellAccess.h"

namespace ds::server {
namespace {

// Null fits every kind here; whether a field may be null is left to CheckChangeRules. Double and
// DateTime also take integers, which are widened when the cell is sent.
template <class TCell>
bool KindFits(TFieldKind kind, const TCell& cell) {
  const TCellHolds holds = CellHolds(cell);
  if (holds == TCellHolds::Null) return true;
  switch (kind) {
    case TFieldKind::Int32: {
      if (holds != TCellHolds::Int) return false;
      const int64_t v = CellInt(cell);
      // Cells hold 64-bit integers, so the range needs its own test: 2147483648 is an integer but
      // is refused.
      return v >= INT32_MIN && v <= INT32_MAX;
    }
    case TFieldKind::Boolean: {
      if (holds != TCellHolds::Int) return false;
      const int64_t v = CellInt(cell);
      return v == 0 || v == 1;
    }
    case TFieldKind::Double:
    case TFieldKind::DateTime: return holds == TCellHolds::Double || holds == TCellHolds::Int;
    case TFieldKind::AnsiString:
    case TFieldKind::WideString: return holds == TCellHolds::Text;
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

// The index counts from 0 and messages from 1, so index 0 is reported as "Change 1".
template <class TChange>
void CheckShape(const TTableDef& table, const TChange& change, size_t index) {
  const size_t count = table.Fields.size();
  // Named only when something is wrong: this runs for every change of a delta.
  auto where = [&] { return "Change " + std::to_string(index + 1) + " (" + ChangeName(change.Kind) + ")"; };
  // Has to pass before the loop, which reads both value lists at every field's position.
  if (change.OldValues.size() != count || change.NewValues.size() != count)
    throw EDatabaseError(where() + " does not have the " + std::to_string(count) + " fields of " +
                         std::string(table.Name));
  for (size_t i = 0; i < count; ++i) {
    const TFieldDef& field = table.Fields[i];
    // The list holds pointers so that no cell, and no text in it, is copied for the check.
    for (const auto* cell : {&change.OldValues[i], &change.NewValues[i]})
      if (CellGiven(*cell) && !KindFits(field.Kind, *cell))
        throw EDatabaseError(FormatS("%s: field '%s' must hold %s",
                                     {where(), field.Name, KindName(field.Kind)}));
    // An insert has no original row to match. For updates and deletes a null original is enough,
    // since it is given; only an absent one is refused.
    if (change.Kind != TUpdateKind::Insert && (field.Flags & pfInWhere) && !CellGiven(change.OldValues[i]))
      throw EDatabaseError(FormatS("%s lacks the original value of field '%s'", {where(), field.Name}));
  }
}

// Clears the list first, so one vector can serve change after change. With fields 1 and 3 given
// and pfInUpdate set on 3 alone, the result is {3}.
template <class TCells>
void Written(const TTableDef& table, const TCells& values, std::vector<int>& fields) {
  fields.clear();
  for (size_t i = 0; i < table.Fields.size(); ++i)
    if (CellGiven(values[i]) && (table.Fields[i].Flags & pfInUpdate)) fields.push_back(static_cast<int>(i));
}

}  // namespace

void CheckChangeShape(const TTableDef& table, const TRowChange& change, size_t index) {
  CheckShape(table, change, index);
}

void CheckChangeShape(const TTableDef& table, const TChangeView& change, size_t index) {
  CheckShape(table, change, index);
}

void WrittenFields(const TTableDef& table, const std::vector<std::optional<TStoreValue>>& values,
                   std::vector<int>& fields) {
  Written(table, values, fields);
}

void WrittenFields(const TTableDef& table, const std::vector<TCellView>& values, std::vector<int>& fields) {
  Written(table, values, fields);
}

// Depends on the table alone, so one result holds for all changes to it.
std::vector<int> WhereFields(const TTableDef& table) {
  std::vector<int> fields;
  for (size_t i = 0; i < table.Fields.size(); ++i)
    if (table.Fields[i].Flags & pfInWhere) fields.push_back(static_cast<int>(i));
  return fields;
}

}  // namespace ds::server
