#pragma once
// The server class TDepartment. Its ordering lives in the store, so the ordering one client
// sets holds for every client of every server on that store.
#include <memory>
#include <string>

#include "server/core/MethodRegistry.h"
#include "server/core/RowSource.h"
#include "server/store/SampleRecords.h"

namespace ds::server {

/// The shared department object.
class TDepartment {
 public:
  explicit TDepartment(std::shared_ptr<ISampleRecords> store) : FStore(std::move(store)) {}

  /// Orders by the default field (LOCATION).
  void DepartmentDefault(const TAuditEntry* audit = nullptr) { FStore->SetDepartmentOrder(TDepartmentOrder::Default, audit); }
  /// Orders by DEPT_NO.
  void DepartmentOrderByID(const TAuditEntry* audit = nullptr) { FStore->SetDepartmentOrder(TDepartmentOrder::ById, audit); }
  /// Orders by DEPARTMENT.
  void DepartmentOrderByName(const TAuditEntry* audit = nullptr) { FStore->SetDepartmentOrder(TDepartmentOrder::ByName, audit); }
  /// The field the departments are ordered by now.
  std::string OrderByField() const;
  /// Every department in the current order; DEPT_NO and DEPARTMENT are ANSI text.
  std::unique_ptr<IRowSource> GetDepartmentsOrderBy() const;
  /// Every department by DEPT_NO, whatever the current order.
  std::unique_ptr<IRowSource> GetDepartments() const;
  /// Inserts each row of the reader as a new department (all or none); false when the
  /// reader has no row.
  bool Insert(const wire::TWireReader& rows, const TAuditEntry* audit = nullptr);

  /// Registers the eight methods of "TDepartment" on the one shared instance.
  static void Register(TMethodRegistry& registry, std::shared_ptr<TDepartment> department);

 private:
  std::unique_ptr<IRowSource> Rows(TDepartmentOrder order) const;

  std::shared_ptr<ISampleRecords> FStore;
};

}  // namespace ds::server
