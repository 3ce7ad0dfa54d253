#pragma once
#include <functional>
#include <memory>

#include "platform/dbx/DBXCallback.h"

namespace ds {

/// A function that takes one callback argument and answers with a JSON value or nothing;
/// counted, so that whoever refers to it keeps it alive.
using TDSCallbackMethod = std::shared_ptr<const std::function<TJSONValuePtr(const TJSONValue* Arg)>>;

/// The client callback handed to the backup: forwards each callback to its function.
class TMessageCallback : public TDBXCallback {
 public:
  /// A new callback forwarding to CallBackMethod, with its first counted reference.
  static TDBXCallbackRef Create(TDSCallbackMethod CallBackMethod);

  /// Calls the function with Arg and returns its answer unchanged.
  TJSONValuePtr Execute(const TJSONValue* Arg) override;
  using TDBXCallback::Execute;
  /// How many callback objects of this class exist right now.
  static int LiveCount();

 private:
  explicit TMessageCallback(TDSCallbackMethod CallBackMethod);
  ~TMessageCallback() override;

  TDSCallbackMethod FCallBackMethod;
};

}  // namespace ds
