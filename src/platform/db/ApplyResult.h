#pragma once
#include <string>
#include <vector>

#include "platform/db/Delta.h"

namespace ds {

/// A change the provider refused.
struct TUpdateError {
  int Index = 0;                 ///< position of the change in the delta, from 0
  std::string Message;           ///< the server's reason
  std::string Context;           ///< extra text; may be empty
  bool HasCurrent = false;       ///< the server reported the row's current values
  std::vector<TVariant> Current; ///< current values by delta field position (when HasCurrent)
};

/// The provider's answer to an apply.
struct TApplyResult {
  int ErrorCount = 0;                ///< refused changes
  bool RolledBack = false;           ///< too many errors: nothing was applied
  std::vector<TUpdateError> Errors;  ///< each refused change
};

/// Reads the JSON answer of AS_ApplyUpdates against the delta that was sent; EDatabaseError
/// when it is malformed.
TApplyResult ApplyResultFromJSON(const TJSONValue& answer, const TDelta& delta);
/// The same against a delta of changeCount changes with these fields.
TApplyResult ApplyResultFromJSON(const TJSONValue& answer, const std::vector<TColumnMeta>& fields,
                                 size_t changeCount);

}  // namespace ds
