/*
 * Wraps a function in a reference-counted callback object and keeps count of the living ones. The
 * constructor is private, so Create is the way to make one.
 */
#include "pages/MessageCallback.h"

#include <atomic>
#include <utility>

namespace ds {

namespace {
std::atomic<int> liveCallbacks{0};
}

TMessageCallback::TMessageCallback(TDSCallbackMethod CallBackMethod)
    : FCallBackMethod(std::move(CallBackMethod)) {
  ++liveCallbacks;
}

TMessageCallback::~TMessageCallback() { --liveCallbacks; }

int TMessageCallback::LiveCount() { return liveCallbacks; }

TDBXCallbackRef TMessageCallback::Create(TDSCallbackMethod CallBackMethod) {
  return TDBXCallbackRef(new TMessageCallback(std::move(CallBackMethod)));
}

// The pointer is dereferenced unchecked, so Create must be given a function.
TJSONValuePtr TMessageCallback::Execute(const TJSONValue* Arg) { return (*FCallBackMethod)(Arg); }

}  // namespace ds
