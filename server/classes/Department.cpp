/*
 * Serves department rows from the store and takes new ones in, with the registered methods as thin
 * wrappers around one shared object. The current order is asked of the store on each call and
 * never cached here, so a change made by one session shows in the next call of another. Reads turn
 * store rows into wire rows; inserts go the other way through ReadDepartmentRows before the store
 * is touched. Calls that change something hand their audit entry to the store along with the
 * change.
 */
#include "server/classes/Department.h"

#include "platform/sys/Exceptions.h"
#include "server/classes/DepartmentRowReader.h"
#include "server/providers/WireCells.h"

namespace ds::server {

using wire::TDataType;
using wire::TParamDirection;

std::string TDepartment::OrderByField() const {
  switch (FStore->DepartmentOrder()) {
    case TDepartmentOrder::ById: return "DEPT_NO";
    case TDepartmentOrder::ByName: return "DEPARTMENT";
    case TDepartmentOrder::Default: break;
  }
  return "LOCATION";
}

// Copies the rows into the returned source, so a later change of order does not rearrange a reader
// already handed out.
std::unique_ptr<IRowSource> TDepartment::Rows(TDepartmentOrder order) const {
  const TTableDef& table = DepartmentTable();
  std::vector<wire::TWireRow> rows;
  for (const TStoreRow& row : FStore->ListDepartments(order)) rows.push_back(ToWireRow(row, table));
  return std::make_unique<TVectorRowSource>(ColumnsOf(table), std::move(rows));
}

std::unique_ptr<IRowSource> TDepartment::GetDepartmentsOrderBy() const { return Rows(FStore->DepartmentOrder()); }

std::unique_ptr<IRowSource> TDepartment::GetDepartments() const { return Rows(TDepartmentOrder::ById); }

// Every row is read and checked before the first is stored, so a bad third row refuses the call
// with nothing inserted. With no rows the store is not called, and the audit entry goes unused.
bool TDepartment::Insert(const wire::TWireReader& rows, const TAuditEntry* audit) {
  std::vector<TDepartmentValues> values = ReadDepartmentRows(rows);
  if (values.empty()) return false;
  FStore->InsertDepartments(values, audit);
  return true;
}

// Each handler captures its own shared pointer, so the department lives as long as the registry
// keeps the handlers.
void TDepartment::Register(TMethodRegistry& registry, std::shared_ptr<TDepartment> department) {
  const std::string kClass = "TDepartment";
  auto d = department;
  registry.Register(kClass, "DepartmentDefault", {}, [d](TMethodContext& c) {
    const TAuditEntry audit = c.Audit("order", "ok", "default");
    d->DepartmentDefault(&audit);
  });
  registry.Register(kClass, "DepartmentOrderByID", {}, [d](TMethodContext& c) {
    const TAuditEntry audit = c.Audit("order", "ok", "id");
    d->DepartmentOrderByID(&audit);
  });
  registry.Register(kClass, "DepartmentOrderByName", {}, [d](TMethodContext& c) {
    const TAuditEntry audit = c.Audit("order", "ok", "name");
    d->DepartmentOrderByName(&audit);
  });
  registry.Register(kClass, "OrderByField", {{"ReturnValue", TDataType::WideString, TParamDirection::Return}},
                    [d](TMethodContext& c) { c.SetResult(wire::TWireValue::WideString(d->OrderByField())); });
  registry.Register(kClass, "GetDepartmentsOrderBy", {{"ReturnValue", TDataType::Reader, TParamDirection::Return}},
                    [d](TMethodContext& c) { c.SetReaderResult(d->GetDepartmentsOrderBy()); });
  registry.Register(kClass, "GetDepartments", {{"ReturnValue", TDataType::Reader, TParamDirection::Return}},
                    [d](TMethodContext& c) { c.SetReaderResult(d->GetDepartments()); });
  // Both insert methods share this handler and differ only in the parameter named in the error.
  // param is captured as a bare pointer, so pass string literals only.
  auto insert = [d](const char* param) {
    return [d, param](TMethodContext& c) {
      const wire::TWireValue& rows = c.Input(0);
      // Checked first because the reader is dereferenced below.
      if (rows.IsNull()) throw EDatabaseError(std::string("No rows were given in ") + param);
      const TAuditEntry audit = c.Audit("insert", "ok", "TDepartment");
      c.SetResult(wire::TWireValue::Boolean(d->Insert(*rows.AsReader(), &audit)));
    };
  };
  registry.Register(kClass, "Insert",
                    {{"sParams", TDataType::Reader, TParamDirection::In},
                     {"ReturnValue", TDataType::Boolean, TParamDirection::Return}},
                    insert("sParams"));
  registry.Register(kClass, "InsertAsDBXReader",
                    {{"sDbxParams", TDataType::Reader, TParamDirection::In},
                     {"ReturnValue", TDataType::Boolean, TParamDirection::Return}},
                    insert("sDbxParams"));
}

}  // namespace ds::server
