/*
 * Builds the SELECT, INSERT, UPDATE and DELETE texts for a table from its definition and lists of
 * field indexes. Values never enter the text: each gets a parameter number, and callers must bind
 * in the order in which the numbers are given out. MatchClause writes the conditions on fields,
 * RangeWhere adds bounds on the first key field and passes on the next free number, and the public
 * functions put the statement around them. The dialect decides how parameters and NULL-safe
 * comparisons are written.
 */
#include "server/store/SqlText.h"

namespace ds::server {
namespace {

// Keeps the order of the given indexes, so column or value i of the statement belongs to
// fields[i].
std::string FieldList(const TTableDef& table, const std::vector<int>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) text += ", ";
    text += table.Fields[fields[i]].Name;
  }
  return text;
}

std::string Param(size_t n, TSqlDialect dialect) {
  return (dialect == TSqlDialect::Postgres ? "$" : "?") + std::to_string(n);
}

// Field i of the list takes parameter firstParam + i. An empty list gives no WHERE at all, so the
// statement then covers every row of the table.
std::string MatchClause(const TTableDef& table, const std::vector<int>& fields, int firstParam,
                        TSqlDialect dialect) {
  if (fields.empty()) return {};
  std::string text = " WHERE ";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) text += " AND ";
    const TFieldDef& field = table.Fields[fields[i]];
    // A date-time comparison in PostgreSQL writes this parameter twice, but it is one number and
    // is bound once.
    const std::string param = Param(firstParam + i, dialect);
    const std::string name(field.Name);
    // Example for a date-time: 1.00000001 days is 86400000.864 ms; adding 0.5 and truncating gives
    // 86400001. The sign() term makes negative values round outwards too, so -2.5 ms becomes -3.
    if (dialect == TSqlDialect::Postgres) {
      // As below, to the millisecond, rounded half away from zero as SQLite's round() does.
      if (field.Kind == TFieldKind::DateTime)
        text += "trunc(" + name + " * 86400000.0 + sign(" + name + ") * 0.5) IS NOT DISTINCT FROM trunc(" + param +
                " * 86400000.0 + sign(" + param + ") * 0.5)";
      // PostgreSQL uses no index for IS NOT DISTINCT FROM; key and required fields are NOT
      // NULL there, so "=" matches the same rows and finds them through the index.
      else if ((field.Flags & pfInKey) || field.Required)
        text += name + " = " + param;
      else
        text += name + " IS NOT DISTINCT FROM " + param;
      continue;
    }
    // Date-times travel to the millisecond: a stored value with a finer fraction must still
    // match the value a client read (both rounded to whole milliseconds, NULL-safe).
    if (field.Kind == TFieldKind::DateTime)
      text += "round(" + name + " * 86400000.0) IS round(" + param + " * 86400000.0)";
    else
      text += name + " IS " + param;
  }
  return text;
}

// Lists 0, 1, 2 and so on, so column i of a SELECT is field i of the table; code that reads rows
// by field index relies on this.
std::vector<int> AllFields(const TTableDef& table) {
  std::vector<int> fields;
  for (size_t i = 0; i < table.Fields.size(); ++i) fields.push_back(static_cast<int>(i));
  return fields;
}

}  // namespace

namespace {

// The match, "KEY > ?n" when afterKey and "KEY <= ?n" when upToKey, numbered from 1.
std::string RangeWhere(const TTableDef& table, const std::vector<int>& matchFields, bool afterKey, bool upToKey,
                       size_t& next, TSqlDialect dialect) {
  std::string sql = MatchClause(table, matchFields, 1, dialect);
  // The matches use 1 to n, and next moves on with each bound. It ends as the first free number,
  // which the callers use for LIMIT or OFFSET.
  next = matchFields.size() + 1;
  // Looked up even when no bound is wanted, so a table without key fields raises std::out_of_range
  // here.
  const std::string key(table.Fields[table.KeyFields().at(0)].Name);
  if (afterKey) {
    // Without match fields there is no WHERE yet, so the first bound has to open it.
    sql += sql.empty() ? " WHERE " : " AND ";
    sql += key + " > " + Param(next++, dialect);
  }
  if (upToKey) {
    sql += sql.empty() ? " WHERE " : " AND ";
    sql += key + " <= " + Param(next++, dialect);
  }
  return sql;
}

}  // namespace

std::string SelectSql(const TTableDef& table, const std::vector<int>& matchFields, bool afterKey,
                      TSqlDialect dialect) {
  return SelectRangeSql(table, matchFields, afterKey, false, dialect);
}

std::string SelectRangeSql(const TTableDef& table, const std::vector<int>& matchFields, bool afterKey, bool upToKey,
                           TSqlDialect dialect) {
  size_t next = 0;
  std::string sql = "SELECT " + FieldList(table, AllFields(table)) + " FROM " + std::string(table.Name) +
                    RangeWhere(table, matchFields, afterKey, upToKey, next, dialect);
  sql += " ORDER BY " + std::string(table.OrderBy);
  // With two match fields and both bounds, the matches are ?1 and ?2, the bounds ?3 and ?4, and
  // these become LIMIT ?5 OFFSET ?6.
  sql += " LIMIT " + Param(next, dialect) + " OFFSET " + Param(next + 1, dialect);
  return sql;
}

std::string KeyAtSql(const TTableDef& table, const std::vector<int>& matchFields, bool afterKey,
                     TSqlDialect dialect) {
  size_t next = 0;
  const std::string key(table.Fields[table.KeyFields().at(0)].Name);
  std::string sql = "SELECT " + key + " FROM " + std::string(table.Name) +
                    RangeWhere(table, matchFields, afterKey, false, next, dialect);
  // The offset counts from zero after the match and the key bound: 99 gives the key of the
  // hundredth row, and an offset past the end gives no row.
  sql += " ORDER BY " + std::string(table.OrderBy) + " LIMIT 1 OFFSET " + Param(next, dialect);
  return sql;
}

std::string SelectMatchingSql(const TTableDef& table, const std::vector<int>& matchFields, TSqlDialect dialect) {
  return "SELECT " + FieldList(table, AllFields(table)) + " FROM " + std::string(table.Name) +
         MatchClause(table, matchFields, 1, dialect);
}

std::string InsertSql(const TTableDef& table, const std::vector<int>& fields, TSqlDialect dialect) {
  std::string values;
  // Numbers follow the position in the list, not the field index: fields {0, 2} give VALUES (?1,
  // ?2).
  for (size_t i = 0; i < fields.size(); ++i) values += (i ? ", " : "") + Param(i + 1, dialect);
  return "INSERT INTO " + std::string(table.Name) + " (" + FieldList(table, fields) + ") VALUES (" +
         values + ")";
}

std::string UpdateSql(const TTableDef& table, const std::vector<int>& setFields,
                      const std::vector<int>& matchFields, TSqlDialect dialect) {
  std::string sql = "UPDATE " + std::string(table.Name) + " SET ";
  for (size_t i = 0; i < setFields.size(); ++i) {
    if (i) sql += ", ";
    sql += std::string(table.Fields[setFields[i]].Name) + " = " + Param(i + 1, dialect);
  }
  // Matches are numbered after the set fields, so a field may be in both lists with its new and
  // its old value. Setting field 5 and matching 0 and 5 uses ?1 for the new value, then ?2 and ?3
  // for the old ones.
  return sql + MatchClause(table, matchFields, static_cast<int>(setFields.size()) + 1, dialect);
}

std::string DeleteSql(const TTableDef& table, const std::vector<int>& matchFields, TSqlDialect dialect) {
  return "DELETE FROM " + std::string(table.Name) + MatchClause(table, matchFields, 1, dialect);
}

}  // namespace ds::server
