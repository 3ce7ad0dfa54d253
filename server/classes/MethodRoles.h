#pragma once
// The least role each server method needs: the one place that says who may call what.
#include <string_view>
#include <vector>

#include "server/core/MethodRegistry.h"

namespace ds::server {

/// A method ("Class.Method", or "*.Method" for that method of every class) and its role.
struct TMethodRole {
  std::string_view Method;
  TUserRole Role;
};

/// Every server method's least role (docs/protocol.md shows the same table).
const std::vector<TMethodRole>& MethodRoleTable();

/// Gives each registered method its role; raises EInvalidOperation for a method the table
/// does not name, so that no method is ever served without a decision about who may call it.
void ApplyMethodRoles(TMethodRegistry& registry);

}  // namespace ds::server
