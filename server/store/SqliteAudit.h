#pragma once
// Audit rows written on an SQLite connection, inside whatever transaction it has open.
#include "server/core/AuditEntry.h"
#include "server/store/SqliteConnection.h"

namespace ds::server {

/// Inserts entry into the audit trail on db (in its open transaction, if any).
void InsertAuditRow(TSqliteConnection& db, const TAuditEntry& entry);

}  // namespace ds::server
