#pragma once
// Audit rows written on a PostgreSQL connection, inside whatever transaction it has open.
#include "server/core/AuditEntry.h"
#include "server/store/PgConnection.h"

namespace ds::server {

/// Inserts entry into the audit trail on db (in its open transaction, if any).
void InsertAuditRow(TPgConnection& db, const TAuditEntry& entry);
/// Gives the users table its role, lock and login columns (users made before them become
/// admins) and creates the audit trail and the failed-login counts, where missing. Runs in
/// the transaction that holds the schema lock.
void CreatePgAccessTables(TPgConnection& db);

}  // namespace ds::server
