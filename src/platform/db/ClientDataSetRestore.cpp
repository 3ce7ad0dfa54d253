#include <algorithm>
#include <unordered_map>

#include "platform/db/ChangeLog.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/MasterDataLink.h"
#include "platform/db/RecordStore.h"
#include "platform/db/ValueCompare.h"

// The change log seen from outside: its entries read one by one, and entries of an earlier
// session put back.
namespace ds {

namespace {

// A text that two key values share exactly when SameValue holds for them (integers of both
// widths alike), for finding rows by key without comparing each pair.
void AppendKeyPart(std::string& out, const TVariant& v) {
  switch (v.VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: out += 'n'; break;
    case TVarType::varInteger:
    case TVarType::varInt64: out += 'i' + std::to_string(v.AsInt64()); break;
    case TVarType::varBoolean: out += v.AsBoolean() ? "bt" : "bf"; break;
    case TVarType::varDouble:
    case TVarType::varDate: {
      char text[32];
      std::snprintf(text, sizeof text, "d%.17g", v.AsFloat());
      out += text;
      break;
    }
    case TVarType::varString: {
      const std::string s = v.AsString();
      out += 's' + std::to_string(s.size()) + ':' + s;
      break;
    }
  }
  out += '|';
}

bool NeedsOriginals(TUpdateStatus s) { return s == TUpdateStatus::usModified || s == TUpdateStatus::usDeleted; }
bool NeedsValues(TUpdateStatus s) { return s == TUpdateStatus::usModified || s == TUpdateStatus::usInserted; }

// A kept change has a value for every field wherever its kind needs values.
bool Fits(const TLoggedChange& change, size_t fields) {
  return !(NeedsOriginals(change.Status) && change.Originals.size() != fields) &&
         !(NeedsValues(change.Status) && change.Values.size() != fields);
}

// The change with each value in its field's type.
TLoggedChange Coerced(const TLoggedChange& kept, const TFields& fields) {
  TLoggedChange c = kept;
  for (std::vector<TVariant>* values : {&c.Originals, &c.Values}) {
    for (size_t i = 0; i < values->size(); ++i) {
      TVariant& v = (*values)[i];
      v = v.IsEmptyOrNull() ? TVariant::Null() : fields[static_cast<int>(i)]->Coerce(v);
    }
  }
  return c;
}

// The fields a row is found by: the key's, or every field where none is marked.
std::vector<int> KeyFieldsOf(const TFields& fields) {
  std::vector<int> key;
  for (const TField* f : fields)
    if (f->ProviderFlags() & pfInKey) key.push_back(f->Index());
  if (key.empty())
    for (int i = 0; i < fields.Count(); ++i) key.push_back(i);
  return key;
}

}  // namespace

void TClientDataSet::NotifyLogChanged() {
  if (FLogObserver) FLogObserver->LogChanged(*this);
}

TLoggedChangeView TClientDataSet::LoggedChangeView(uint32_t row) const {
  TLoggedChangeView view;
  view.Row = row;
  if (!FLog || !FStore || row >= FStore->RowCount()) return view;
  view.Status = FLog->Status(row);
  if (NeedsOriginals(view.Status)) view.Originals = &FLog->OriginalsOf(row, *FStore, view.OriginalRow);
  if (NeedsValues(view.Status)) {
    view.Values = FStore.get();
    view.ValueRow = row;
  }
  return view;
}

TLoggedChange TClientDataSet::LoggedChange(uint32_t row) const {
  const TLoggedChangeView view = LoggedChangeView(row);
  TLoggedChange change;
  change.Row = row;
  change.Status = view.Status;
  const auto copy = [](const TRecordStore& store, uint32_t at, std::vector<TVariant>& out) {
    const int n = store.ColumnCount();
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(store.Get(at, i));
  };
  if (view.Originals) copy(*view.Originals, view.OriginalRow, change.Originals);
  if (view.Values) copy(*view.Values, view.ValueRow, change.Values);
  return change;
}

std::vector<TLoggedChange> TClientDataSet::LoggedChanges() const {
  std::vector<TLoggedChange> changes;
  if (!FLog) return changes;
  for (const uint32_t row : FLog->Changes()) changes.push_back(LoggedChange(row));
  return changes;
}

std::vector<uint32_t> TClientDataSet::LoggedRows() const { return FLog ? FLog->Changes() : std::vector<uint32_t>{}; }

bool TClientDataSet::HoldsRowsOf(const std::vector<TVariant>& key) const {
  const uint32_t rows = FStore->RowCount();
  for (uint32_t r = 0; r < rows; ++r) {
    if (!FLog->Visible(r) && FLog->Status(r) != TUpdateStatus::usDeleted) continue;
    bool same = true;
    for (size_t k = 0; k < FIndexFields.size() && same; ++k) same = SameValue(FStore->Get(r, FIndexFields[k]), key[k]);
    if (same) return true;
  }
  return false;
}

// A detail holds the rows of a master key only once fetched: the rows of every key a change
// belongs to come first, or the change would stand alone for its key and hide the others.
void TClientDataSet::FetchDetailsOf(const std::vector<TLoggedChange>& changes) {
  if (!FMasterLink || FIndexFields.empty() || !FFromProvider) return;
  for (const TLoggedChange& c : changes) {
    const std::vector<TVariant>& from = c.Status == TUpdateStatus::usInserted ? c.Values : c.Originals;
    std::vector<TVariant> key;
    for (const int f : FIndexFields) key.push_back(from[static_cast<size_t>(f)]);
    if (!HoldsRowsOf(key)) FetchDetail(key);
  }
}

std::vector<uint32_t> TClientDataSet::RestoreChanges(const std::vector<TLoggedChange>& kept) {
  CheckActive();
  CheckBrowseMode();
  const size_t n = static_cast<size_t>(FieldCount());
  // Everything is checked and converted before the first change, so a misfit changes nothing.
  std::vector<TLoggedChange> changes;
  changes.reserve(kept.size());
  std::vector<uint32_t> rows(kept.size(), UINT32_MAX);
  std::vector<size_t> placeOf;  // changes[i] came from kept[placeOf[i]]
  for (const TLoggedChange& k : kept) {
    if (k.Status == TUpdateStatus::usUnmodified) continue;
    placeOf.push_back(static_cast<size_t>(&k - kept.data()));
    if (!Fits(k, n)) DatabaseError("The kept changes do not fit the dataset's fields");
    changes.push_back(Coerced(k, Fields()));
  }
  if (changes.empty()) return rows;
  FetchDetailsOf(changes);

  const std::vector<int> keyFields = KeyFieldsOf(Fields());
  const auto keyOf = [&keyFields](auto&& valueAt) {
    std::string key;
    for (const int f : keyFields) AppendKeyPart(key, valueAt(f));
    return key;
  };
  std::unordered_map<std::string, uint32_t> unchanged;
  for (uint32_t r = 0; r < FStore->RowCount(); ++r) {
    if (FLog->Status(r) != TUpdateStatus::usUnmodified || !FLog->Visible(r)) continue;
    unchanged.emplace(keyOf([&](int f) { return FStore->Get(r, f); }), r);
  }

  const auto setRow = [this, n](uint32_t row, const std::vector<TVariant>& values) {
    for (size_t i = 0; i < n; ++i) FStore->Set(row, static_cast<int>(i), values[i]);
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    const TLoggedChange& c = changes[i];
    if (c.Status == TUpdateStatus::usInserted) {
      const uint32_t row = FStore->AppendRow();
      setRow(row, c.Values);
      FLog->RecordInsert(row);
      rows[placeOf[i]] = row;
      continue;
    }
    uint32_t row;
    const auto found = unchanged.find(keyOf([&c](int f) { return c.Originals[static_cast<size_t>(f)]; }));
    if (found != unchanged.end()) {
      row = found->second;
      unchanged.erase(found);
    } else {
      // Gone from the server since: the row comes back as it was, and applying tells the user.
      row = FStore->AppendRow();
      setRow(row, c.Originals);
    }
    if (c.Status == TUpdateStatus::usModified) {
      FLog->RecordModify(row, *FStore);
      FLog->SetOriginals(row, c.Originals, *FStore);
      setRow(row, c.Values);
    } else {
      FLog->RecordDelete(row, *FStore);
      FLog->SetOriginals(row, c.Originals, *FStore);
    }
    rows[placeOf[i]] = row;
  }
  RestoreAfterChange(UINT32_MAX);
  NotifyLogChanged();
  return rows;
}

}  // namespace ds
