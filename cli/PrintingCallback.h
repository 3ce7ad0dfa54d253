#pragma once
// A callback that prints each message the server sends, one compact JSON line each.
#include <ostream>

#include "platform/dbx/DBXCallback.h"

namespace ds::cli {

class TPrintingCallback : public TDBXCallback {
 public:
  explicit TPrintingCallback(std::ostream& out) : FOut(out) {}
  /// Prints the argument and answers true, or null for an object without pairs.
  TJSONValuePtr Execute(const TJSONValue* Arg) override;
  using TDBXCallback::Execute;

 private:
  std::ostream& FOut;
};

}  // namespace ds::cli
