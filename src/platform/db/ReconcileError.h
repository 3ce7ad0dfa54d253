#pragma once
#include <string>

#include "platform/sys/Exceptions.h"

namespace ds {

/// A change the server refused: its message is the server's reason.
class EReconcileError : public EDatabaseError {
 public:
  EReconcileError(const std::string& message, std::string context)
      : EDatabaseError(message), FContext(std::move(context)) {}
  const char* ClassName() const override { return "EReconcileError"; }
  /// Extra text about the failure; may be empty.
  const std::string& Context() const { return FContext; }

 private:
  std::string FContext;
};

}  // namespace ds
