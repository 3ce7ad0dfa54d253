/*
 * Tests the values of a row about to be written against the table's field definitions and answers
 * with a reason, or with empty text when nothing is wrong. Both CheckChangeRules overloads run the
 * one template CheckRules, which reaches cells through CellGiven, CellHolds and CellText, so
 * stored values and cell views meet the same rules. The tests for NUL and negative zero stand
 * apart: CheckRules does not call them.
 */
#include "server/store/ChangeRules.h"

#include <cmath>

#include "platform/sys/AnsiCodePage.h"
#include "platform/sys/StrUtils.h"
#include "server/store/CellAccess.h"

namespace ds::server {

std::string NotInCodePageReason(std::string_view fieldName) {
  return FormatS("Field '%s' holds characters that the ANSI code page (Windows-1252) cannot hold",
                 {std::string(fieldName)});
}

bool HoldsNulCharacter(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string NulCharacterReason(std::string_view fieldName) {
  return FormatS("Field '%s' holds a NUL character, which the store cannot keep", {std::string(fieldName)});
}

// -0 compares equal to 0, so only the sign bit tells them apart.
bool IsNegativeZero(double value) { return value == 0 && std::signbit(value); }

std::string NegativeZeroReason(std::string_view fieldName) {
  return FormatS("Field '%s' cannot take -0: the store does not keep the sign of zero", {std::string(fieldName)});
}

namespace {

// Stops at the first broken rule in field order. values is indexed by field without a check, so it
// must hold a cell for each field of the table.
template <class TCells>
std::string CheckRules(const TTableDef& table, const TCells& values, bool insert) {
  for (size_t i = 0; i < table.Fields.size(); ++i) {
    const TFieldDef& field = table.Fields[i];
    // A value for a field without pfInUpdate counts as not given, so its contents are not checked.
    const bool given = CellGiven(values[i]) && (field.Flags & pfInUpdate);
    const TCellHolds holds = given ? CellHolds(values[i]) : TCellHolds::Null;
    const bool isText = given && holds == TCellHolds::Text;
    const std::string_view text = isText ? CellText(values[i]) : std::string_view();
    // An empty text is no value: a client clears a box to say "none".
    const bool none = given && (holds == TCellHolds::Null || (isText && text.empty()));
    // An insert must supply a required field; a modify may leave it out but may not clear it.
    if (field.Required && ((insert && !given) || none))
      return FormatS("Field '%s' must have a value", {field.Name});
    if (!isText) continue;
    // The limit counts characters, not bytes; a Size of 0 means no limit.
    if (field.Size > 0 && Utf8Length(text) > static_cast<size_t>(field.Size))
      return FormatS("Field '%s' is longer than %s characters", {field.Name, std::to_string(field.Size)});
    if (field.Kind == TFieldKind::AnsiString && !FitsAnsiCodePage(text)) return NotInCodePageReason(field.Name);
  }
  return {};
}

}  // namespace

std::string CheckChangeRules(const TTableDef& table, const std::vector<std::optional<TStoreValue>>& values,
                             bool insert) {
  return CheckRules(table, values, insert);
}

std::string CheckChangeRules(const TTableDef& table, const std::vector<TCellView>& values, bool insert) {
  return CheckRules(table, values, insert);
}

}  // namespace ds::server
