#include "server/store/SqlText.h"

namespace ds::server {
namespace {

std::string FieldList(const TTableDef& table, const std::vector<int>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) text += ", ";
    text += table.Fields[fields[i]].Name;
  }
  return text;
}

std::string MatchClause(const TTableDef& table, const std::vector<int>& fields, int firstParam) {
  if (fields.empty()) return {};
  std::string text = " WHERE ";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) text += " AND ";
    const TFieldDef& field = table.Fields[fields[i]];
    const std::string param = "?" + std::to_string(firstParam + i);
    // Date-times travel to the millisecond: a stored value with a finer fraction must still
    // match the value a client read (both rounded to whole milliseconds, NULL-safe).
    if (field.Kind == TFieldKind::DateTime)
      text += "round(" + std::string(field.Name) + " * 86400000.0) IS round(" + param + " * 86400000.0)";
    else
      text += std::string(field.Name) + " IS " + param;
  }
  return text;
}

std::vector<int> AllFields(const TTableDef& table) {
  std::vector<int> fields;
  for (size_t i = 0; i < table.Fields.size(); ++i) fields.push_back(static_cast<int>(i));
  return fields;
}

}  // namespace

std::string SelectSql(const TTableDef& table, const std::vector<int>& matchFields, bool afterKey) {
  std::string sql = "SELECT " + FieldList(table, AllFields(table)) + " FROM " + std::string(table.Name) +
                    MatchClause(table, matchFields, 1);
  size_t next = matchFields.size() + 1;
  if (afterKey) {
    sql += matchFields.empty() ? " WHERE " : " AND ";
    sql += std::string(table.Fields[table.KeyFields().at(0)].Name) + " > ?" + std::to_string(next++);
  }
  sql += " ORDER BY " + std::string(table.OrderBy);
  sql += " LIMIT ?" + std::to_string(next) + " OFFSET ?" + std::to_string(next + 1);
  return sql;
}

std::string SelectMatchingSql(const TTableDef& table, const std::vector<int>& matchFields) {
  return "SELECT " + FieldList(table, AllFields(table)) + " FROM " + std::string(table.Name) +
         MatchClause(table, matchFields, 1);
}

std::string InsertSql(const TTableDef& table, const std::vector<int>& fields) {
  std::string values;
  for (size_t i = 0; i < fields.size(); ++i) values += (i ? ", ?" : "?") + std::to_string(i + 1);
  return "INSERT INTO " + std::string(table.Name) + " (" + FieldList(table, fields) + ") VALUES (" +
         values + ")";
}

std::string UpdateSql(const TTableDef& table, const std::vector<int>& setFields,
                      const std::vector<int>& matchFields) {
  std::string sql = "UPDATE " + std::string(table.Name) + " SET ";
  for (size_t i = 0; i < setFields.size(); ++i) {
    if (i) sql += ", ";
    sql += std::string(table.Fields[setFields[i]].Name) + " = ?" + std::to_string(i + 1);
  }
  return sql + MatchClause(table, matchFields, static_cast<int>(setFields.size()) + 1);
}

std::string DeleteSql(const TTableDef& table, const std::vector<int>& matchFields) {
  return "DELETE FROM " + std::string(table.Name) + MatchClause(table, matchFields, 1);
}

}  // namespace ds::server
