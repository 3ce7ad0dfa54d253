#include "platform/db/ChangeLogDelta.h"

#include <algorithm>

#include "platform/db/ChangeLog.h"
#include "platform/db/DeltaWriter.h"
#include "platform/db/RecordStore.h"
#include "platform/db/ValueCompare.h"

namespace ds {

namespace {

// The changes written before the text's room is made for the rest.
constexpr size_t kSizingChanges = 64;

TUpdateKind KindOf(TUpdateStatus status) {
  if (status == TUpdateStatus::usInserted) return TUpdateKind::ukInsert;
  return status == TUpdateStatus::usDeleted ? TUpdateKind::ukDelete : TUpdateKind::ukModify;
}

// An estimate a little over the likely size (pages of it never written are never touched),
// bounded: a few huge first changes say little about the rest.
void ReserveFor(std::string& out, size_t start, size_t written, size_t total) {
  constexpr size_t kMostRoom = 256u << 20;
  const size_t perChange = (out.size() - start) / written + 1;
  const size_t rest = std::min(kMostRoom / perChange, total - written) * perChange;
  out.reserve(out.size() + std::min(kMostRoom, rest / 4 * 5 + 64));
}

}  // namespace

TChangeLogDelta::TChangeLogDelta(std::vector<TColumnMeta> fields, const TRecordStore& store, const TChangeLog& log,
                                 std::vector<uint32_t> rows)
    : FFields(std::move(fields)),
      FStore(store),
      FLog(log),
      FRows(std::move(rows)),
      FColumns(std::min(static_cast<int>(FFields.size()), store.ColumnCount())) {}

TDeltaChange TChangeLogDelta::Change(size_t index) const {
  const uint32_t row = FRows.at(index);
  const size_t n = FFields.size();
  TDeltaChange change;
  change.UpdateKind = KindOf(FLog.Status(row));
  if (change.UpdateKind == TUpdateKind::ukInsert) {
    change.New.reserve(n);
    for (int i = 0; i < FColumns; ++i) change.New.push_back(FStore.Get(row, i));
    change.New.resize(n);
    return change;
  }
  FLog.OriginalRow(row, FStore, change.Old);
  change.Old.resize(n);
  if (change.UpdateKind != TUpdateKind::ukModify) return change;
  change.New.resize(n);
  for (int i = 0; i < FColumns; ++i) {
    TVariant now = FStore.Get(row, i);
    const TVariant& old = change.Old[static_cast<size_t>(i)];
    // Equal kind and value is the common case and needs no conversion.
    if (!(now == old) && !SameValue(now, old)) change.New[static_cast<size_t>(i)] = std::move(now);
  }
  return change;
}

void TChangeLogDelta::AppendJSON(std::string& out) const {
  const size_t start = out.size();
  TDeltaWriter w(FFields, out);
  for (size_t n = 0; n < FRows.size(); ++n) {
    // Room for the whole text is made once, from the size of the first changes: growing a
    // large text step by step copies it over and over into fresh memory.
    if (n == kSizingChanges) ReserveFor(out, start, n, FRows.size());
    const uint32_t row = FRows[n];
    const TUpdateKind kind = KindOf(FLog.Status(row));
    w.BeginChange(kind);
    if (kind != TUpdateKind::ukInsert) {
      uint32_t at = 0;
      const TRecordStore& originals = FLog.OriginalsOf(row, FStore, at);
      w.BeginValues("Old");
      for (int i = 0; i < FColumns; ++i) w.Value(static_cast<size_t>(i), originals, at);
      w.EndValues();
      if (kind == TUpdateKind::ukModify) {
        w.BeginValues("New");
        for (int i = 0; i < FColumns; ++i) {
          if (!FStore.SameCell(row, originals, at, i)) w.Value(static_cast<size_t>(i), FStore, row);
        }
        w.EndValues();
      }
    } else {
      w.BeginValues("New");
      for (int i = 0; i < FColumns; ++i) w.Value(static_cast<size_t>(i), FStore, row);
      w.EndValues();
    }
    w.EndChange();
  }
  w.Finish();
}

}  // namespace ds
