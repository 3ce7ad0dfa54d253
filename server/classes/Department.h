#pragma once
// The server class TDepartment: one instance for the whole server, so the ordering one
// client sets holds for every client.
#include <atomic>
#include <memory>
#include <string>

#include "server/core/MethodRegistry.h"
#include "server/core/RowSource.h"
#include "server/store/Store.h"

namespace ds::server {

/// The shared department object.
class TDepartment {
 public:
  explicit TDepartment(std::shared_ptr<TStore> store) : FStore(std::move(store)) {}

  /// Orders by the default field (LOCATION).
  void DepartmentDefault() { FOrder = TDepartmentOrder::Default; }
  /// Orders by DEPT_NO.
  void DepartmentOrderByID() { FOrder = TDepartmentOrder::ById; }
  /// Orders by DEPARTMENT.
  void DepartmentOrderByName() { FOrder = TDepartmentOrder::ByName; }
  /// The field the departments are ordered by now.
  std::string OrderByField() const;
  /// Every department in the current order; DEPT_NO and DEPARTMENT are ANSI text.
  std::unique_ptr<IRowSource> GetDepartmentsOrderBy() const;
  /// Every department by DEPT_NO, whatever the current order.
  std::unique_ptr<IRowSource> GetDepartments() const;
  /// Inserts each row of the reader as a new department (all or none); false when the
  /// reader has no row.
  bool Insert(const wire::TWireReader& rows);

  /// Registers the eight methods of "TDepartment" on the one shared instance.
  static void Register(TMethodRegistry& registry, std::shared_ptr<TDepartment> department);

 private:
  std::unique_ptr<IRowSource> Rows(TDepartmentOrder order) const;

  std::shared_ptr<TStore> FStore;
  std::atomic<TDepartmentOrder> FOrder{TDepartmentOrder::Default};
};

}  // namespace ds::server
