/*
 * Keeps three things for a changed row: a status byte, a place in the order of changes, and a slot
 * with the values from before its first change. The Record methods put a row in; Accept, Undo and
 * Drop take it out through Leave. A caller has to record a modification before it writes the new
 * values, because the originals are copied from what the store holds at that moment. Rows are
 * never renumbered here: one that is gone is marked kDead and hidden.
 */
#include "platform/db/ChangeLog.h"

namespace ds {

TUpdateStatus TChangeLog::Status(uint32_t row) const {
  switch (Raw(row)) {
    case kModified: return TUpdateStatus::usModified;
    case kInserted: return TUpdateStatus::usInserted;
    case kDeleted: return TUpdateStatus::usDeleted;
    default: return TUpdateStatus::usUnmodified;
  }
}

bool TChangeLog::Visible(uint32_t row) const {
  const uint8_t s = Raw(row);
  return s != kDeleted && s != kDead;
}

void TChangeLog::SetRaw(uint32_t row, uint8_t status) {
  if (row >= FStatus.size()) {
    // Raw reads rows past the end as unmodified, so the vector grows only for a status that
    // differs.
    if (status == kUnmodified) return;
    FStatus.resize(static_cast<size_t>(row) + 1, kUnmodified);
  }
  FStatus[row] = status;
}

void TChangeLog::Enter(uint32_t row) {
  if (FSeqOfRow.Contains(row)) return;
  FSeqOfRow.Set(row, FOrder.size());
  FOrder.push_back(row);
}

// The slot in FOriginals is only unlinked; its space comes back when AcceptAll truncates that
// store.
void TChangeLog::Leave(uint32_t row) {
  const uint64_t* seq = FSeqOfRow.Find(row);
  if (!seq) return;
  FOrder[*seq] = kLeft;
  ++FLeftCount;
  FSeqOfRow.Erase(row);
  FOriginalIndex.Erase(row);
  // Packed once most places are empty: each row moves down, its order kept.
  if (FLeftCount > 64 && FLeftCount > FOrder.size() / 2) {
    // With 130 places the 66th departure gets here (66 > 64 and 66 > 65), and the 64 remaining
    // rows move to places 0 to 63. Nothing unread is overwritten, as to never runs ahead of the
    // place being read.
    size_t to = 0;
    for (const uint32_t r : FOrder) {
      if (r == kLeft) continue;
      FSeqOfRow.Set(r, to);
      FOrder[to++] = r;
    }
    FOrder.resize(to);
    FLeftCount = 0;
  }
}

void TChangeLog::KeepOriginal(uint32_t row, const TRecordStore& store) {
  if (HasOriginal(row)) return;
  const uint32_t slot = FOriginals.AppendRow();
  FOriginals.CopyRow(slot, store, row);
  FOriginalIndex.Set(row, slot);
}

void TChangeLog::RecordModify(uint32_t row, const TRecordStore& store) {
  if (Raw(row) != kUnmodified) return;  // inserted stays inserted; modified keeps its first original
  KeepOriginal(row, store);
  SetRaw(row, kModified);
  Enter(row);
}

void TChangeLog::RecordInsert(uint32_t row) {
  SetRaw(row, kInserted);
  Enter(row);
}

void TChangeLog::RecordDelete(uint32_t row, const TRecordStore& store) {
  if (Raw(row) == kInserted) {
    Drop(row);
    return;
  }
  // For a row already modified, KeepOriginal and Enter do nothing, so it keeps its first original
  // and its place.
  KeepOriginal(row, store);
  SetRaw(row, kDeleted);
  Enter(row);
}

TVariant TChangeLog::Original(uint32_t row, int column, const TRecordStore& store) const {
  // Without this test an inserted row, which has no slot, would report its new values as original.
  if (Raw(row) == kInserted) return TVariant::Null();
  const uint32_t* slot = FOriginalIndex.Find(row);
  if (!slot) return store.Get(row, column);
  return FOriginals.Get(*slot, column);
}

const TRecordStore& TChangeLog::OriginalsOf(uint32_t row, const TRecordStore& store, uint32_t& at) const {
  const uint32_t* slot = FOriginalIndex.Find(row);
  if (!slot) {
    at = row;
    return store;
  }
  at = *slot;
  return FOriginals;
}

void TChangeLog::OriginalRow(uint32_t row, const TRecordStore& store, std::vector<TVariant>& out) const {
  const int n = store.ColumnCount();
  out.clear();
  out.reserve(static_cast<size_t>(n));
  if (Raw(row) == kInserted) {
    out.assign(static_cast<size_t>(n), TVariant::Null());
    return;
  }
  uint32_t at = 0;
  const TRecordStore& from = OriginalsOf(row, store, at);
  for (int i = 0; i < n; ++i) out.push_back(from.Get(at, i));
}

void TChangeLog::SetOriginals(uint32_t row, const std::vector<TVariant>& values, const TRecordStore& store) {
  // Guarantees a slot, so the look-up below cannot return null.
  KeepOriginal(row, store);
  const uint32_t slot = *FOriginalIndex.Find(row);
  for (int i = 0; i < FOriginals.ColumnCount() && static_cast<size_t>(i) < values.size(); ++i) {
    FOriginals.Set(slot, i, values[static_cast<size_t>(i)]);
  }
}

void TChangeLog::Accept(uint32_t row) {
  const uint8_t s = Raw(row);
  Leave(row);
  SetRaw(row, s == kDeleted ? kDead : kUnmodified);
}

void TChangeLog::AcceptAll() {
  // Leave is not called per row, since its packing would shrink FOrder during this loop.
  for (const uint32_t row : FOrder) {
    if (row != kLeft) SetRaw(row, Raw(row) == kDeleted ? kDead : kUnmodified);
  }
  FSeqOfRow.Clear();
  std::vector<uint32_t>().swap(FOrder);
  FLeftCount = 0;
  // Only rows of the log have kept originals: none is left to point into them.
  FOriginalIndex.Clear();
  FOriginals.TruncateRows(0);
}

void TChangeLog::Undo(uint32_t row, TRecordStore& store) {
  const uint8_t s = Raw(row);
  if (s == kInserted) {
    Drop(row);
    return;
  }
  // Must precede Leave, which erases the link to the slot.
  if (const uint32_t* slot = FOriginalIndex.Find(row)) store.CopyRow(row, FOriginals, *slot);
  Leave(row);
  SetRaw(row, kUnmodified);
}

void TChangeLog::Drop(uint32_t row) {
  Leave(row);
  SetRaw(row, kDead);
}

std::vector<uint32_t> TChangeLog::Changes() const {
  std::vector<uint32_t> rows;
  rows.reserve(FSeqOfRow.Size());
  for (const uint32_t row : FOrder) {
    if (row != kLeft) rows.push_back(row);
  }
  return rows;
}

}  // namespace ds
