#pragma once
// One change of a delta as the store applies it, and what came of applying a delta.
#include <optional>
#include <string>
#include <vector>

#include "server/store/StoreRecords.h"

namespace ds::server {

/// What a change does to its row.
enum class TUpdateKind { Modify, Insert, Delete };

/// One change, cells by field index of the table.
struct TRowChange {
  TUpdateKind Kind = TUpdateKind::Modify;
  /// Values before the change (modify, delete); every "in where" field must be given.
  std::vector<std::optional<TStoreValue>> OldValues;
  /// New values (modify: only the changed fields; insert: the given fields).
  std::vector<std::optional<TStoreValue>> NewValues;
};

/// A change that the store did not apply.
struct TRefusedChange {
  size_t Index = 0;                   ///< position of the change in the delta
  TUpdateKind Kind = TUpdateKind::Modify;
  std::string Message;                ///< the reason, for the reconcile dialog
  std::optional<TStoreRow> Current;   ///< the row's current values, when it still exists
};

/// The outcome of applying a delta.
struct TApplyResult {
  int ErrorCount = 0;                   ///< refused changes
  bool RolledBack = false;              ///< the errors exceeded the maximum: nothing was kept
  std::vector<TRefusedChange> Refused;  ///< in delta order
};

/// The message of an update or delete whose original values no longer match the row.
inline constexpr const char* kRecordChangedMessage = "Record not found or changed by another user";

}  // namespace ds::server
