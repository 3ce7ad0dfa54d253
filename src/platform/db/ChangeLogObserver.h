#pragma once
// A seam through which a client dataset's change log can be kept outside the dataset (on
// disk, for instance), without the dataset knowing where.
#include <cstdint>
#include <vector>

#include "platform/db/UpdateStatus.h"
#include "platform/db/Variant.h"

namespace ds {

class TClientDataSet;
class TRecordStore;

/// One row's entry in a change log. Unmodified: the row is not (or no longer) in the log.
struct TLoggedChange {
  uint32_t Row = 0;                   ///< the row's place in the dataset's store (this session)
  TUpdateStatus Status = TUpdateStatus::usUnmodified;
  std::vector<TVariant> Originals;    ///< modified, deleted: every field as fetched
  std::vector<TVariant> Values;       ///< modified, inserted: every field as it is now
};

/// The same entry read where the dataset holds it, without copying a value; valid until the
/// dataset changes.
struct TLoggedChangeView {
  uint32_t Row = 0;
  TUpdateStatus Status = TUpdateStatus::usUnmodified;
  const TRecordStore* Originals = nullptr;  ///< modified, deleted: the store and row of the originals
  uint32_t OriginalRow = 0;
  const TRecordStore* Values = nullptr;     ///< modified, inserted: the store and row of the values now
  uint32_t ValueRow = 0;
};

/// Told after each change of a client dataset's change log. It must not raise: the change
/// has been made by then, and a failure to keep it is the observer's to report.
class IChangeLogObserver {
 public:
  virtual ~IChangeLogObserver() = default;
  /// One row's entry changed (a Post or a Delete); the dataset's LoggedChange(row) tells how.
  virtual void RowChanged(TClientDataSet& dataSet, uint32_t row) = 0;
  /// The log changed as a whole (apply, cancel, restore, close); LoggedChanges() is all of it.
  virtual void LogChanged(TClientDataSet& dataSet) = 0;
  /// An apply is about to be sent under the dataset's PendingApplyId(): kept with the log, it
  /// lets a later session ask what became of it. Its end is told by LogChanged.
  virtual void ApplySending(TClientDataSet& /*dataSet*/) {}
};

}  // namespace ds
