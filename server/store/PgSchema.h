#pragma once
// The tables of a new PostgreSQL store and the sample rows it starts with (the same rows
// as a new SQLite store).
#include <string>

namespace ds::server {

/// Creates every table of the catalogue, the job log, the users and the shared state.
const char* PgSchemaSql();
/// Fills a new store with the sample jobs, countries, departments, employees, customers.
std::string PgSampleDataSql();

}  // namespace ds::server
