#pragma once
// The tables of a new database and the sample rows it starts with.
#include "server/store/SqliteConnection.h"

namespace ds::server {

/// The schema version a database gets once it is created and filled.
inline constexpr int kStoreSchemaVersion = 1;

/// Creates every table of the catalogue, the job log and the users table.
void CreateSchema(TSqliteConnection& db);
/// Creates the table of the state all sessions share, when the database lacks it.
void CreateSharedStateTable(TSqliteConnection& db);
/// Gives the users table its role, lock and login columns (users made before them become
/// admins) and creates the audit trail, the failed-login counts and the count of changes to
/// users' standings (moved by triggers in the transaction of each change), where missing.
void CreateAccessTables(TSqliteConnection& db);
/// Fills a new database with the sample jobs, countries, employees, departments, customers.
void InsertSampleData(TSqliteConnection& db);

}  // namespace ds::server
