#pragma once
#include <cstdint>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/db/RecordStore.h"
#include "platform/db/RowMap.h"

namespace ds {

/// The change log of a client dataset: which rows changed, in which order, and the
/// original values of each changed row (copied once, at its first change).
class TChangeLog {
 public:
  explicit TChangeLog(const std::vector<TFieldType>& types) : FOriginals(types) {}
  /// Status of a row; rows never changed are unmodified.
  TUpdateStatus Status(uint32_t row) const;
  /// False for deleted rows and for inserted rows deleted again.
  bool Visible(uint32_t row) const;
  /// Records a modification of row (keeps its current values as original on the first change).
  void RecordModify(uint32_t row, const TRecordStore& store);
  /// Records a new row.
  void RecordInsert(uint32_t row);
  /// Records the deletion of row; an inserted row leaves the log and the dataset.
  void RecordDelete(uint32_t row, const TRecordStore& store);
  /// True when the row's original values were kept.
  bool HasOriginal(uint32_t row) const { return FOriginalIndex.Contains(row); }
  /// Original value of a changed row (the row's own value when it has none kept).
  TVariant Original(uint32_t row, int column, const TRecordStore& store) const;
  /// Every original value of a changed row into out, in column order (one look-up per row).
  void OriginalRow(uint32_t row, const TRecordStore& store, std::vector<TVariant>& out) const;
  /// Where the original values of a modified or deleted row are: the kept copy, or the row
  /// itself when none was kept. at receives the row within the store returned.
  const TRecordStore& OriginalsOf(uint32_t row, const TRecordStore& store, uint32_t& at) const;
  /// Replaces the kept original values (after merging with the server's values).
  void SetOriginals(uint32_t row, const std::vector<TVariant>& values, const TRecordStore& store);
  /// The change was applied: the row becomes unmodified (a deleted one disappears).
  void Accept(uint32_t row);
  /// Accept for every row of the log at once.
  void AcceptAll();
  /// Undoes the change: original values back, inserted rows gone, deleted rows back.
  void Undo(uint32_t row, TRecordStore& store);
  /// Removes a row from the dataset and the log (no undo).
  void Drop(uint32_t row);
  /// The changed rows, in the order of their first change.
  std::vector<uint32_t> Changes() const;
  /// Number of changed rows.
  int Count() const { return static_cast<int>(FSeqOfRow.Size()); }

 private:
  enum : uint8_t { kUnmodified, kModified, kInserted, kDeleted, kDead };
  uint8_t Raw(uint32_t row) const { return row < FStatus.size() ? FStatus[row] : static_cast<uint8_t>(kUnmodified); }
  void SetRaw(uint32_t row, uint8_t status);
  void KeepOriginal(uint32_t row, const TRecordStore& store);
  void Enter(uint32_t row);
  void Leave(uint32_t row);

  std::vector<uint8_t> FStatus;
  TRecordStore FOriginals;
  TRowMap<uint32_t> FOriginalIndex;  // row -> its kept originals in FOriginals
  static constexpr uint32_t kLeft = UINT32_MAX;  // in FOrder: the row left the log
  TRowMap<uint64_t> FSeqOfRow;  // row -> its place in FOrder
  // The rows in the order they entered (a flat list: a large log is walked, and emptied,
  // without a node per change); rows that left keep their place as kLeft until it is packed.
  std::vector<uint32_t> FOrder;
  size_t FLeftCount = 0;
};

}  // namespace ds
