/*
 * Repairs the original values of modifies and deletes before they are matched against stored rows.
 * A cheap test on the change alone picks those whose ANSI originals look suspect, and only for
 * these is the row fetched by its key. Each original that equals the stored text after a round
 * trip through the code page is replaced by that stored text.
 */
#include "server/providers/AnsiOriginals.h"

#include "platform/sys/AnsiCodePage.h"

namespace ds::server {
namespace {

// Text that may be what a reader through the code page made of other stored text.
bool TextMayStandForOther(std::string_view text) {
  // A '?' may be typed or may mark a lost character, and the text alone cannot tell; the stored
  // row decides later.
  return text.find('?') != std::string_view::npos || !FitsAnsiCodePage(text);
}
bool MayStandForOther(const std::optional<TStoreValue>& value) {
  const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
  return text && TextMayStandForOther(*text);
}
bool MayStandForOther(const TCellView& value) {
  return value.Tag == TCellView::TTag::Text && TextMayStandForOther(value.Text);
}

template <class TChange>
bool MayNeedStoredRow(const TTableDef& table, const std::vector<int>& fields, const TChange& change) {
  // The size test also guards the indexing below, since originals are looked up by field index.
  if (fields.empty() || change.Kind == TUpdateKind::Insert || change.OldValues.size() != table.Fields.size())
    return false;
  for (int f : fields)
    if (MayStandForOther(change.OldValues[f])) return true;
  return false;
}

std::vector<int> AnsiWhereFields(const TTableDef& table) {
  std::vector<int> fields;
  for (size_t i = 0; i < table.Fields.size(); ++i)
    if (table.Fields[i].Kind == TFieldKind::AnsiString && (table.Fields[i].Flags & pfInWhere))
      fields.push_back(static_cast<int>(i));
  return fields;
}

// Indexes the originals by key field, so the change must hold one slot per field of the table;
// MayNeedStoredRow has checked that for the caller.
std::optional<TStoreRow> StoredRow(ICatalogueStore& store, const TTableDef& table, const TRowChange& change) {
  TRowQuery query;
  for (int key : table.KeyFields()) {
    // A missing or null key value cannot single out a row, so no look-up is made.
    if (!change.OldValues[key] || IsNull(*change.OldValues[key])) return std::nullopt;
    query.Filter.push_back({key, *change.OldValues[key]});
  }
  if (query.Filter.empty()) return std::nullopt;
  query.MaxRows = 1;
  std::optional<TStoreRow> found;
  store.SelectRows(table, query, [&found](const TStoreRow& row) {
    found = row;
    return false;
  });
  return found;
}

}  // namespace

// Keeps a reference to the table, which must outlive the test.
TAnsiOriginalsTest::TAnsiOriginalsTest(const TTableDef& table) : FTable(table), FFields(AnsiWhereFields(table)) {}

bool TAnsiOriginalsTest::operator()(const TRowChange& change) const { return MayNeedStoredRow(FTable, FFields, change); }

bool TAnsiOriginalsTest::operator()(const TChangeView& change) const { return MayNeedStoredRow(FTable, FFields, change); }

void ResolveAnsiOriginals(ICatalogueStore& store, const TTableDef& table, TChangeList& changes) {
  const TAnsiOriginalsTest needed(table);
  const std::vector<int> fields = AnsiWhereFields(table);
  if (fields.empty()) return;
  for (size_t i = 0; i < changes.Size(); ++i) {
    if (changes.KindAt(i) == TUpdateKind::Insert) continue;
    const TRowChange& given = changes.At(i);
    if (!needed(given)) continue;
    const std::optional<TStoreRow> stored = StoredRow(store, table, given);
    if (!stored) continue;  // gone: the change is refused as it stands
    // Edited as a copy, so the list changes only through Replace, and only if a field was
    // resolved.
    TRowChange change = given;
    bool resolved = false;
    for (int f : fields) {
      const auto* storedText = std::get_if<std::string>(&(*stored)[f]);
      const auto* original = change.OldValues[f] ? std::get_if<std::string>(&*change.OldValues[f]) : nullptr;
      // Where the code page lacks '→', a stored "a→b" and an original "a?b" both read "a?b", so
      // the stored text is taken. A stored "acb" reads differently: the row really has other text,
      // and the original stays so that the difference still shows.
      if (storedText && original && *storedText != *original && AnsiRoundTrip(*storedText) == AnsiRoundTrip(*original)) {
        change.OldValues[f] = *storedText;
        resolved = true;
      }
    }
    if (resolved) changes.Replace(i, change);
  }
}

}  // namespace ds::server
