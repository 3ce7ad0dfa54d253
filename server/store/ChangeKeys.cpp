/*
 * Writes the keys a delta touches as JSON text and adds key lists to audit entries.
 * AppendChangeKeys takes the changes in order and passes each key cell to AppendCell, which leaves
 * text cells to AppendJSONString; WithKeys quotes its strings through that same function. The
 * Append functions only add to the caller's string, while WithKeys works on a copy of the entry.
 */
#include "server/store/ChangeKeys.h"

#include <cstdio>


namespace ds::server {
namespace {

void AppendCell(const TCellView& cell, std::string& out) {
  switch (cell.Tag) {
    case TCellView::TTag::Absent:
    case TCellView::TTag::Null: out += "null"; return;
    case TCellView::TTag::Int: out += std::to_string(cell.Int); return;
    case TCellView::TTag::Double: {
      // Seventeen significant digits let a double be read back exactly: 0.1 is written as
      // 0.10000000000000001.
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", cell.Double);
      out += text;
      return;
    }
    case TCellView::TTag::Text: AppendJSONString(cell.Text, out); return;
  }
}

}  // namespace

void AppendJSONString(std::string_view text, std::string& out) {
  out.push_back('"');
  // Goes byte by byte; the casts to unsigned char below keep UTF-8 bytes from 0x80 up from
  // counting as negative, and so as control characters.
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

TAuditEntry WithKeys(const TAuditEntry& entry, const std::vector<std::string>& keys) {
  TAuditEntry out = entry;
  out.Detail += out.Detail.empty() ? "keys=[" : " keys=[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out.Detail.push_back(',');
    AppendJSONString(keys[i], out.Detail);
  }
  out.Detail.push_back(']');
  return out;
}

void AppendChangeKeys(const TTableDef& table, const TChangeList& changes, std::string& out) {
  const std::vector<int> keys = table.KeyFields();
  for (size_t i = 0; i < changes.Size(); ++i) {
    const TChangeView& change = changes.ViewAt(i);
    // Text already in out gets a comma too, so the keys of several lists can be chained into one
    // string.
    if (!out.empty()) out.push_back(',');
    if (keys.size() > 1) out.push_back('[');
    for (size_t k = 0; k < keys.size(); ++k) {
      if (k > 0) out.push_back(',');
      const auto field = static_cast<size_t>(keys[k]);
      // The original value wins, so a change of key 5 to 7 is recorded as 5, the row that was
      // found.
      const bool old = field < change.OldValues.size() && change.OldValues[field].Given();
      const TCellView none;
      AppendCell(old ? change.OldValues[field]
                     : (field < change.NewValues.size() ? change.NewValues[field] : none),
                 out);
    }
    if (keys.size() > 1) out.push_back(']');
  }
}

}  // namespace ds::server
