#pragma once
// SQL text built from catalogue names only; every value is a numbered parameter.
#include <string>
#include <vector>

#include "server/store/TableDef.h"

namespace ds::server {

/// The SQL dialect a statement is written in: SQLite's "?n" and "IS", or PostgreSQL's "$n"
/// and "IS NOT DISTINCT FROM" (where a NULL limit means no limit).
enum class TSqlDialect { Sqlite, Postgres };

/// "SELECT <all fields> FROM <table>" with a NULL-safe match of each listed field
/// ("F IS ?n"), then, when afterKey, "KEY > ?n" on the table's first key field, the
/// table's order, and "LIMIT ?n OFFSET ?n" as the last two parameters.
std::string SelectSql(const TTableDef& table, const std::vector<int>& matchFields, bool afterKey,
                      TSqlDialect dialect = TSqlDialect::Sqlite);
/// SelectSql with, when upToKey, "KEY <= ?n" after the "KEY > ?n": the rows of one key range.
std::string SelectRangeSql(const TTableDef& table, const std::vector<int>& matchFields, bool afterKey, bool upToKey,
                           TSqlDialect dialect = TSqlDialect::Sqlite);
/// "SELECT KEY FROM <table>" with SelectSql's match and "KEY > ?n", the table's order and
/// "LIMIT 1 OFFSET ?n" as the last parameter: the key of the row so many rows in.
std::string KeyAtSql(const TTableDef& table, const std::vector<int>& matchFields, bool afterKey,
                     TSqlDialect dialect = TSqlDialect::Sqlite);
/// The same without key, limit and offset: exactly one parameter per match field.
std::string SelectMatchingSql(const TTableDef& table, const std::vector<int>& matchFields,
                              TSqlDialect dialect = TSqlDialect::Sqlite);
/// "INSERT INTO <table> (<fields>) VALUES (?1, ...)".
std::string InsertSql(const TTableDef& table, const std::vector<int>& fields,
                      TSqlDialect dialect = TSqlDialect::Sqlite);
/// "UPDATE <table> SET a = ?1, ... WHERE x IS ?k AND ..." (set fields first, then matches).
std::string UpdateSql(const TTableDef& table, const std::vector<int>& setFields,
                      const std::vector<int>& matchFields, TSqlDialect dialect = TSqlDialect::Sqlite);
/// "DELETE FROM <table> WHERE x IS ?1 AND ...".
std::string DeleteSql(const TTableDef& table, const std::vector<int>& matchFields,
                      TSqlDialect dialect = TSqlDialect::Sqlite);

}  // namespace ds::server
