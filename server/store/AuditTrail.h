#pragma once
// The store's role for the audit trail: who did what and when, kept for a number of days.
#include <cstdint>
#include <vector>

#include "server/store/StoreRecords.h"

namespace ds::server {

/// The audit trail. Every member is safe to call from several sessions at once.
class IAuditTrail {
 public:
  virtual ~IAuditTrail() = default;

  /// Records an action that changed nothing in the store (a backup, a refused call).
  virtual void AddAudit(const TAuditEntry& entry) = 0;
  /// The audit entries the query selects, oldest first.
  virtual std::vector<TAuditEntry> ListAudit(const TAuditQuery& query) = 0;
  /// Drops audit entries older than beforeMs; returns how many.
  virtual int64_t PruneAudit(int64_t beforeMs) = 0;
};

}  // namespace ds::server
