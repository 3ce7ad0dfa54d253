#pragma once
// The fixed description of a stored table: its SQL name, fields and row order. Every SQL
// statement that names a table or a field takes the names from here, never from a client.
#include <string>
#include <string_view>
#include <vector>

namespace ds::server {

/// The stored kind of a field.
enum class TFieldKind {
  Int32,       ///< 32-bit integer, stored as a whole number
  Boolean,     ///< stored as 0 or 1
  Double,      ///< floating-point number
  DateTime,    ///< days since 1899-12-30 with the time of day as fraction, stored as a number
  AnsiString,  ///< text declared as ANSI
  WideString,  ///< text declared as Unicode
};

/// True for the two text kinds.
inline bool IsTextKind(TFieldKind kind) { return kind == TFieldKind::AnsiString || kind == TFieldKind::WideString; }

/// Provider flags of a field, as the client datasets see them.
enum TProviderFlag : unsigned {
  pfInUpdate = 1,  ///< the field is written by updates and inserts
  pfInWhere = 2,   ///< the field's original value must match when a row is updated or deleted
  pfInKey = 4,     ///< the field is part of the row's key
};

/// One field of a table.
struct TFieldDef {
  std::string_view Name;  ///< SQL and client name, upper case
  TFieldKind Kind;        ///< stored kind
  int Size;               ///< characters for text fields, 0 otherwise
  bool Required;          ///< NULL is refused
  unsigned Flags;         ///< TProviderFlag bits
};

/// One table of the catalogue.
struct TTableDef {
  std::string_view Name;          ///< SQL table name
  std::vector<TFieldDef> Fields;  ///< in column order
  std::string_view OrderBy;       ///< SQL ordering of a plain read: the key, ascending

  /// Index of the field with that name (letter case ignored), or -1.
  int FieldIndex(std::string_view name) const;
  /// Indexes of the key fields, in field order.
  std::vector<int> KeyFields() const;
};

/// The jobs table (JOB).
const TTableDef& JobTable();
/// The countries table (COUNTRY).
const TTableDef& CountryTable();
/// The employees table (EMPLOYEE).
const TTableDef& EmployeeTable();
/// The departments table (DEPARTMENT).
const TTableDef& DepartmentTable();
/// The customers table (CUSTOMER).
const TTableDef& CustomerTable();
/// The generated table for benchmarks (BENCH).
const TTableDef& BenchTable();

}  // namespace ds::server
