#include "server/store/ChangeRules.h"

#include "platform/sys/AnsiCodePage.h"
#include "platform/sys/StrUtils.h"

namespace ds::server {

std::string NotInCodePageReason(std::string_view fieldName) {
  return FormatS("Field '%s' holds characters that the ANSI code page (Windows-1252) cannot hold",
                 {std::string(fieldName)});
}

std::string CheckChangeRules(const TTableDef& table, const std::vector<std::optional<TStoreValue>>& values,
                             bool insert) {
  for (size_t i = 0; i < table.Fields.size(); ++i) {
    const TFieldDef& field = table.Fields[i];
    const bool given = values[i].has_value() && (field.Flags & pfInUpdate);
    const std::string* text = given ? std::get_if<std::string>(&*values[i]) : nullptr;
    // An empty text is no value: a client clears a box to say "none".
    const bool none = given && (IsNull(*values[i]) || (text && text->empty()));
    if (field.Required && ((insert && !given) || none))
      return FormatS("Field '%s' must have a value", {field.Name});
    if (!text) continue;
    if (field.Size > 0 && Utf8Length(*text) > static_cast<size_t>(field.Size))
      return FormatS("Field '%s' is longer than %s characters", {field.Name, std::to_string(field.Size)});
    if (field.Kind == TFieldKind::AnsiString && !FitsAnsiCodePage(*text)) return NotInCodePageReason(field.Name);
  }
  return {};
}

}  // namespace ds::server
