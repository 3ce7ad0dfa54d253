#include "pages/MessageCallback.h"

#include <utility>

namespace ds {

TMessageCallback::TMessageCallback(TDSCallbackMethod CallBackMethod)
    : FCallBackMethod(std::move(CallBackMethod)) {}

TDBXCallbackRef TMessageCallback::Create(TDSCallbackMethod CallBackMethod) {
  return TDBXCallbackRef(new TMessageCallback(std::move(CallBackMethod)));
}

TJSONValuePtr TMessageCallback::Execute(const TJSONValue* Arg) { return (*FCallBackMethod)(Arg); }

}  // namespace ds
