/*
 * Assigns a least role to each registered method by matching its full name against a fixed table.
 * It covers only what is registered at the time of the call, so it must run after the classes have
 * registered their methods.
 */
#include "server/classes/MethodRoles.h"

#include "platform/sys/Exceptions.h"

namespace ds::server {
namespace {

// For "*.AS_GetRecords" the suffix compared is ".AS_GetRecords". Keeping the dot stops
// "X.MyAS_GetRecords" from matching, and the strict length test demands a class name before it.
bool Matches(std::string_view pattern, std::string_view method) {
  if (pattern.substr(0, 2) != "*.") return pattern == method;
  const std::string_view name = pattern.substr(1);  // ".Method"
  return method.size() > name.size() && method.substr(method.size() - name.size()) == name;
}

}  // namespace

const std::vector<TMethodRole>& MethodRoleTable() {
  using R = TUserRole;
  static const std::vector<TMethodRole> table = {
      {"TDSServerMethods.GetServerDateTime", R::Reader},
      {"TDSServerMethods.MVPCustomer", R::Reader},
      {"TDSServerMethods.Customer", R::Reader},
      {"TDSServerMethods.ListofCustomer", R::Reader},
      {"TDSServerMethods.ListofDifferentTypes", R::Reader},
      {"TDSServerMethods.ExecuteJob", R::Editor},
      {"TDepartment.OrderByField", R::Reader},
      {"TDepartment.GetDepartmentsOrderBy", R::Reader},
      {"TDepartment.GetDepartments", R::Reader},
      {"TDepartment.DepartmentDefault", R::Editor},
      {"TDepartment.DepartmentOrderByID", R::Editor},
      {"TDepartment.DepartmentOrderByName", R::Editor},
      {"TDepartment.Insert", R::Editor},
      {"TDepartment.InsertAsDBXReader", R::Editor},
      {"TDSServerBatch.StartBackup", R::Admin},
      {"TDSUserMethods.ChangePassword", R::Reader},
      {"*.AS_GetRecords", R::Reader},
      {"*.AS_ApplyUpdates", R::Editor},
      {"*.AS_ApplyOutcome", R::Editor},
      {"*.AS_ForgetApplies", R::Editor},
  };
  return table;
}

void ApplyMethodRoles(TMethodRegistry& registry) {
  for (const std::string& method : registry.MethodNames()) {
    const TMethodRole* found = nullptr;
    // The search does not stop at a match, so the last matching row wins: a "*." row placed after
    // an exact one overrides it.
    for (const TMethodRole& entry : MethodRoleTable())
      if (Matches(entry.Method, method)) found = &entry;
    // Raised midway through the loop: methods visited earlier already have their roles by then.
    if (!found) throw EInvalidOperation("The server method " + method + " has no role in the table of roles");
    registry.SetMinRole(method, found->Role);
  }
}

}  // namespace ds::server
