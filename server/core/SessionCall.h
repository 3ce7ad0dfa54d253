#pragma once
// The session's call under way and the channel its callbacks travel on, for the session's
// own files alone (Session.cpp, SessionLogin.cpp, SessionCalls.cpp).
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/wire/MessageCodec.h"
#include "server/core/Session.h"
#include "server/core/WorkerPool.h"

namespace ds::server {

/// What the client answered to a callback.
struct TCallbackAnswer {
  TJSONValuePtr Value;
  bool Failed = false;
  std::string ClassName, Message;
};

struct TSession::TCall {
  std::chrono::steady_clock::time_point Started;
  int64_t Command = 0;
  const TMethodInfo* Method = nullptr;
  std::optional<TMethodContext> Context;
  bool Failed = false;
  // Refused on the worker because the user was locked out or removed meanwhile.
  bool EndsSession = false;
  std::string ErrorClass, ErrorMessage;
};

// Carries callbacks of the running call from its worker thread to the client and back.
class TSession::TChannel : public ICallbackChannel {
 public:
  explicit TChannel(TSession& session) : FSession(session) {}

  TJSONValuePtr Call(int ordinal, const TJSONValue& arg, wire::TCallbackKind kind) override {
    if (FGone) throw EDSTransportError("Connection lost");
    std::string frame;
    wire::EncodeMessageFrame(wire::TCallbackMsg{FCommand, ordinal, kind, arg.Clone()}, frame, FSession.FServices.MaxMessage);
    auto promise = std::make_shared<std::promise<TCallbackAnswer>>();
    std::future<TCallbackAnswer> future = promise->get_future();
    FSession.FOutput.Post([this, promise, frame = std::move(frame)]() mutable {
      if (FGone) {
        promise->set_exception(std::make_exception_ptr(EDSTransportError("Connection lost")));
        return;
      }
      FPending = promise;
      FSession.FOutput.Send(std::move(frame));
    });
    // Waiting for the client costs no place in the worker pool: a client that never
    // answers keeps nobody else's call from running.
    TWorkerPool::TParked parked;
    const auto timeout = FSession.FServices.CallbackTimeout;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool expired = false;
    // The strand may never run again once the server stops, so look at FGone as well.
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      if (FGone) throw EDSTransportError("Connection lost");
      if (!expired && std::chrono::steady_clock::now() >= deadline) {
        expired = true;
        const std::string message = "The client did not answer a callback within " +
                                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                                    " seconds";
        FSession.FOutput.Post([this, promise, message] {
          if (FPending != promise) return;  // answered meanwhile
          FPending.reset();
          ++FLateAnswers;
          promise->set_exception(std::make_exception_ptr(EDSTransportError(message)));
        });
      }
    }
    TCallbackAnswer answer = future.get();
    if (answer.Failed) throw EDSCallbackError(answer.ClassName, answer.Message);
    return std::move(answer.Value);
  }

  /// Set from the strand when the connection ends; read by the worker.
  std::atomic<bool> FGone{false};
  /// The answer awaited (strand only).
  std::shared_ptr<std::promise<TCallbackAnswer>> FPending;
  /// The command of the running call.
  int64_t FCommand = 0;
  /// Answers still to come for callbacks that timed out; dropped when they arrive (strand only).
  int FLateAnswers = 0;

 private:
  TSession& FSession;
};

}  // namespace ds::server
