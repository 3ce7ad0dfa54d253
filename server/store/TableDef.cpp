/*
 * Holds the table catalogue that store reads and writes are described with: each accessor returns
 * one fixed description, and two lookups turn field names and key flags into indexes. Those
 * indexes are positions in Fields, the same positions that row cells and filter conditions use, so
 * reordering a field list changes the meaning of every index taken from it. The job log, the users
 * and the shared state have no description here.
 */
#include "server/store/TableDef.h"


#include "platform/sys/StrUtils.h"

namespace ds::server {
namespace {

constexpr unsigned kPlain = pfInUpdate | pfInWhere;
// Differs from kPlain only by the pfInKey bit (7 against 3), which is what KeyFields looks for.
constexpr unsigned kKey = pfInUpdate | pfInWhere | pfInKey;
constexpr TFieldKind kInt = TFieldKind::Int32;
constexpr TFieldKind kText = TFieldKind::AnsiString;
constexpr TFieldKind kWide = TFieldKind::WideString;
constexpr TFieldKind kFloat = TFieldKind::Double;
constexpr TFieldKind kDate = TFieldKind::DateTime;
constexpr TFieldKind kBool = TFieldKind::Boolean;

}  // namespace

// Compares one field after another and returns the first match: on EmployeeTable, "salary" gives
// 5. Callers must test for -1 before they index Fields with the result.
int TTableDef::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < Fields.size(); ++i)
    if (ds::SameText(Fields[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// Builds a new vector on each call. Every table below flags just its first field as key, so the
// result is {0} for each of them.
std::vector<int> TTableDef::KeyFields() const {
  std::vector<int> keys;
  for (size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i].Flags & pfInKey) keys.push_back(static_cast<int>(i));
  return keys;
}

// The description is built on the first call, which C++ makes safe between threads, and lives
// until the program ends, so callers may keep the reference. The other accessors work the same
// way.
const TTableDef& JobTable() {
  static const TTableDef table{"JOB",
                               {{"JOBID", kInt, 0, true, kKey},
                                {"JOBNAME", kText, 150, true, kPlain},
                                {"DESCRIPTION", kText, 300, true, kPlain},
                                {"JOBCMD", kText, 600, false, kPlain}},
                               "JOBID"};
  return table;
}

const TTableDef& CountryTable() {
  static const TTableDef table{"COUNTRY",
                               {{"COUNTRY", kWide, 15, true, kKey},
                                {"CURRENCY", kWide, 10, true, kPlain}},
                               "COUNTRY"};
  return table;
}

const TTableDef& EmployeeTable() {
  static const TTableDef table{"EMPLOYEE",
                               {{"EMP_NO", kInt, 0, true, kKey},
                                {"FIRST_NAME", kWide, 15, false, kPlain},
                                {"LAST_NAME", kWide, 20, false, kPlain},
                                {"HIRE_DATE", kDate, 0, false, kPlain},
                                {"JOB_COUNTRY", kWide, 15, true, kPlain},
                                {"SALARY", kFloat, 0, false, kPlain}},
                               "EMP_NO"};
  return table;
}

// Size is an upper limit only; that DEPT_NO has exactly 3 characters is a rule of the CHECK in the
// SQL schema.
const TTableDef& DepartmentTable() {
  static const TTableDef table{"DEPARTMENT",
                               {{"DEPT_NO", kText, 3, true, kKey},
                                {"DEPARTMENT", kText, 25, true, kPlain},
                                {"HEAD_DEPT", kText, 3, false, kPlain},
                                {"MNGR_NO", kInt, 0, false, kPlain},
                                {"BUDGET", kFloat, 0, false, kPlain},
                                {"LOCATION", kText, 15, false, kPlain},
                                {"PHONE_NO", kText, 20, false, kPlain}},
                               "DEPT_NO"};
  return table;
}

const TTableDef& CustomerTable() {
  static const TTableDef table{"CUSTOMER",
                               {{"CUST_ID", kInt, 0, true, kKey},
                                {"NAME", kText, 60, true, kPlain},
                                {"AGE", kInt, 0, true, kPlain},
                                {"MARITAL_STATUS", kInt, 0, true, kPlain}},
                               "CUST_ID"};
  return table;
}

// ACTIVE is a Boolean here but an INTEGER column limited to 0 and 1 in the schema, and CREATED is
// a REAL column holding a day count.
const TTableDef& BenchTable() {
  static const TTableDef table{"BENCH",
                               {{"ID", kInt, 0, true, kKey},
                                {"NAME", kText, 40, false, kPlain},
                                {"AMOUNT", kFloat, 0, false, kPlain},
                                {"QTY", kInt, 0, false, kPlain},
                                {"CREATED", kDate, 0, false, kPlain},
                                {"ACTIVE", kBool, 0, false, kPlain}},
                               "ID"};
  return table;
}

}  // namespace ds::server
