#include "server/core/Session.h"

#include <atomic>
#include <optional>

#include "platform/wire/Frame.h"
#include "platform/wire/GoingAway.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"
#include "server/core/WorkerPool.h"

namespace ds::server {

using namespace wire;

namespace {

template <class... Ts>
struct TOverloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
TOverloaded(Ts...) -> TOverloaded<Ts...>;

struct TCallbackAnswer {
  TJSONValuePtr Value;
  bool Failed = false;
  std::string ClassName, Message;
};

}  // namespace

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

  TJSONValuePtr Call(int ordinal, const TJSONValue& arg, TCallbackKind kind) override {
    if (FGone) throw EDSTransportError("Connection lost");
    std::string frame;
    EncodeMessageFrame(TCallbackMsg{FCommand, ordinal, kind, arg.Clone()}, frame, FSession.FServices.MaxMessage);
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

TSession::TSession(TSessionServices& services, ISessionOutput& output, std::string peer, std::string address)
    : FServices(services),
      FOutput(output),
      FPeer(std::move(peer)),
      FAddress(std::move(address)),
      FChannel(std::make_unique<TChannel>(*this)) {}

TSession::~TSession() = default;

void TSession::Start() {
  FOutput.After(FServices.LoginTimeout, [this] {
    if (FState == TState::AwaitAuthStart || FState == TState::AwaitAuthFinish)
      Fatal("EDSAuthenticationError", "Login timed out");
  });
}

void TSession::Reply(const TMessage& message) {
  std::string frame;
  EncodeMessageFrame(message, frame, FServices.MaxMessage);
  FOutput.Send(std::move(frame));
}

void TSession::Fatal(const std::string& className, const std::string& message, bool log) {
  if (FState == TState::Closing) return;
  if (log) FServices.Log.WarnLimited("closing", "closing session of " + FPeer + ": " + message);
  Reply(TErrorMsg{className, message, true});
  FState = TState::Closing;
  FOutput.CloseAfterSend();
}

void TSession::OnFrameError(const std::string& message) { Fatal("EWireProtocolError", message); }

void TSession::RefuseTransport(const std::string& message) { Fatal("EDSTransportError", message); }

// Refusals are logged where they are decided, rate-limited there.
void TSession::RefuseBusy(const std::string& message) { Fatal("EDSServerBusy", message, false); }

void TSession::OnClosed() {
  FState = TState::Closing;
  FChannel->FGone = true;
  if (FChannel->FPending) {
    FChannel->FPending->set_exception(std::make_exception_ptr(EDSTransportError("Connection lost")));
    FChannel->FPending.reset();
  }
  for (auto& [id, reader] : FReaders) reader->Stop();
  FReaders.clear();
  SettleReaders();
  FHeld.clear();
  FHeldBytes = 0;
}

void TSession::BeginDrain() {
  FDraining = true;
  GoAwayIfIdle();
}

// Only between calls, with nothing held: a call under way gets its answer first. A client
// still logging in is told once it has logged in.
void TSession::GoAwayIfIdle() {
  if (!FDraining || FGoneAway || FState != TState::Ready || !FHeld.empty()) return;
  FGoneAway = true;
  std::string frame;
  wire::AppendFrame(frame, wire::kGoingAwayPayload);
  FOutput.Send(std::move(frame));
  CloseWhenQuiet(FFramesIn);
}

// A request the client sent before the going-away frame reached it is answered; once a
// whole grace has passed with none, nothing more can be on its way.
void TSession::CloseWhenQuiet(uint64_t framesSeen) {
  FOutput.After(FServices.GoingAwayGrace, [this, framesSeen] {
    if (FState == TState::Closing) return;
    if (FFramesIn == framesSeen && FState == TState::Ready) {
      FState = TState::Closing;
      FOutput.CloseAfterSend();
      return;
    }
    CloseWhenQuiet(FFramesIn);
  });
}

void TSession::OnFrame(std::string_view payload, const std::shared_ptr<const void>& memory) {
  if (FState == TState::Closing || FState == TState::AuthFailing) return;
  ++FFramesIn;
  if (FState == TState::Verifying) return Hold(payload);
  TMessage message;
  try {
    message = DecodeMessage(payload, memory);
  } catch (const EWireProtocolError& e) {
    Fatal(e.ClassName(), e.Message());
    return;
  }
  if (FState == TState::Executing && !std::holds_alternative<TCallbackResultMsg>(message) &&
      !std::holds_alternative<TCallbackErrorMsg>(message))
    return Hold(payload);
  Handle(message);
}

// A request behind a running call (or a login being checked) waits its turn. The bound is
// one frame's worth; a client that sends more loses its session, but only after the
// running call's reply went out.
void TSession::Hold(std::string_view payload) {
  if (FHeldOverflow) return;
  const size_t limit = LoggedIn() ? kMaxFrameSize : kMaxLoginFrameSize;
  if (FHeld.size() >= kMaxHeldRequests || FHeldBytes + payload.size() > limit) {
    FHeldOverflow = true;
    FHeld.clear();
    FHeldBytes = 0;
    return;
  }
  FHeld.emplace_back(payload);
  FHeldBytes += payload.size();
}

void TSession::HandleHeld() {
  if (FHandlingHeld) return;
  FHandlingHeld = true;
  while (FState == TState::Ready && !FHeld.empty()) {
    std::string payload = std::move(FHeld.front());
    FHeld.pop_front();
    FHeldBytes -= payload.size();
    OnFrame(payload);
  }
  FHandlingHeld = false;
  if (FHeldOverflow && FState == TState::Ready)
    Fatal("EWireProtocolError", "More than " + std::to_string(kMaxHeldRequests) +
                                    " requests or one frame's worth sent while a call was running");
}

void TSession::Handle(TMessage& message) {
  const char* op = MessageOpName(message);
  switch (FState) {
    case TState::AwaitAuthStart:
      if (auto* m = std::get_if<TAuthStartMsg>(&message)) return HandleAuthStart(*m);
      return Fatal("EDSAuthenticationError", "Authentication required");
    case TState::AwaitAuthFinish:
      if (auto* m = std::get_if<TAuthFinishMsg>(&message)) return HandleAuthFinish(*m);
      return Fatal("EDSAuthenticationError", "Authentication required");
    case TState::Executing:
      if (std::holds_alternative<TCallbackResultMsg>(message) || std::holds_alternative<TCallbackErrorMsg>(message))
        return HandleCallbackAnswer(message);
      return Fatal("EWireProtocolError", std::string("'") + op + "' while a call is running");
    case TState::Verifying:
    case TState::AuthFailing:
    case TState::Closing:
      return;
    case TState::Ready:
      // The late answer to a callback that timed out, or one that is not due.
      if (std::holds_alternative<TCallbackResultMsg>(message) || std::holds_alternative<TCallbackErrorMsg>(message))
        return HandleCallbackAnswer(message);
      break;
  }
  std::visit(TOverloaded{
                 [&](TPrepareMsg& m) { HandlePrepare(m); },
                 [&](TExecuteMsg& m) { HandleExecute(m); },
                 [&](TFetchMsg& m) { HandleFetch(m); },
                 [&](TCloseReaderMsg& m) {
                   DropReader(m.Reader);
                   Reply(TOkMsg{});
                 },
                 [&](TCloseCommandMsg& m) {
                   FCommands.erase(m.Command);
                   Reply(TOkMsg{});
                 },
                 [&](TByeMsg&) {
                   Reply(TOkMsg{});
                   FState = TState::Closing;
                   FOutput.CloseAfterSend();
                 },
                 [&](TAuthStartMsg&) { Fatal("EWireProtocolError", "Already logged in"); },
                 [&](TAuthFinishMsg&) { Fatal("EWireProtocolError", "Already logged in"); },
                 [&](auto&) { Fatal("EWireProtocolError", std::string("'") + op + "' is not a request"); },
             },
             message);
}

void TSession::HandleAuthStart(const TAuthStartMsg& m) {
  FScram = std::make_unique<TScramServer>(std::string(), FServices.ChannelBinding);
  try {
    FUser = FScram->ReadClientFirst(m.Scram);
  } catch (const EDSAuthenticationError&) {
    return FailLogin();
  }
  bool known = false;
  TScramVerifier verifier;
  try {
    verifier = FServices.Auth.VerifierFor(FUser, known);
  } catch (const EDSStoreUnreachable& e) {
    // Not the client's fault: it is neither counted as a guess nor held back.
    return Fatal(e.ClassName(), e.Message(), false);
  }
  Reply(TAuthChallengeMsg{FScram->ServerFirst(verifier)});
  FState = TState::AwaitAuthFinish;
}

void TSession::HandleAuthFinish(const TAuthFinishMsg& m) {
  const auto now = std::chrono::steady_clock::now();
  FVerdictAsked = FServices.Throttle != nullptr;
  const auto at = FServices.Throttle ? FServices.Throttle->VerdictTime(FAddress) : now;
  if (at <= now) return VerifyProof(m.Scram);
  // Guesses came from this address: its verdicts are given one at a time.
  if (FServices.Metrics) FServices.Metrics->LoginThrottled();
  FThrottled = true;
  FState = TState::Verifying;
  FOutput.After(std::chrono::duration_cast<std::chrono::milliseconds>(at - now) + std::chrono::milliseconds(1),
                [this, proof = m.Scram] { VerifyProof(proof); });
}

void TSession::VerifyProof(const std::string& clientFinal) {
  if (FState == TState::Closing) return;
  std::string serverFinal;
  try {
    serverFinal = FScram->ServerFinal(clientFinal);
  } catch (const EDSAuthenticationError&) {
    return FailLogin();
  }
  FScram.reset();
  // The proof was good; whether the user may still come in is the store's word now.
  try {
    FServices.Auth.Standing(FUser, FKnown);
  } catch (const EDSStoreUnreachable& e) {
    return Fatal(e.ClassName(), e.Message(), false);
  }
  const std::optional<TUserStanding> standing = FKnown.Standing;
  if (!standing) return FailLogin();
  if (FServices.Throttle) FServices.Throttle->Succeeded(FAddress, FUser);
  if (standing->Locked) {
    RecordLogin("locked");
    return Fatal("EDSAuthenticationError", "The user '" + FUser + "' is locked out", false);
  }
  FState = TState::Ready;
  FLoggedInAt = std::chrono::steady_clock::now();
  RecordLogin("ok", std::string("role=") + UserRoleName(standing->Role));
  FServices.Log.Info("user " + FUser + " logged in from " + FPeer);
  if (FServices.Metrics) FServices.Metrics->LoginSucceeded();
  Reply(TAuthDoneMsg{serverFinal, FServices.MaxMessage, true});
  FOutput.OnLoggedIn();
  HandleHeld();
  GoAwayIfIdle();
}

void TSession::FailLogin() {
  FServices.Log.WarnLimited("login", "failed login from " + FPeer);
  if (FServices.Metrics) FServices.Metrics->LoginFailed();
  FState = TState::AuthFailing;
  FScram.reset();
  FHeld.clear();
  auto delay = FServices.AuthFailureDelay;
  std::chrono::milliseconds extra{0};
  if (FServices.Throttle) extra = FServices.Throttle->Failed(FUser, FAddress, FVerdictAsked);
  delay += extra;
  RecordLogin(FThrottled || extra.count() > 0 ? "throttled" : "failed");
  FOutput.After(delay, [this] { Fatal("EDSAuthenticationError", "Authentication failed", false); });
}

void TSession::RecordLogin(const std::string& outcome, const std::string& detail) {
  FServices.Auth.RecordLogin(
      TAuditEntry{AuditNowMs(), FUser, FAddress.empty() ? FPeer : FAddress, FServices.Instance, "login", outcome, detail, {}});
}

// Whether the user, as last known, may make the call; when not, what the client is told and
// whether the session ends. A role changed or a lock set on any server holds from the next
// call on: the cache hears of it by the store's signal, a call on the worker pool asks too.
bool TSession::Refused(const TMethodInfo& method, std::string& errorClass, std::string& message, bool& endsSession) {
  const std::optional<TUserStanding>& standing = FKnown.Standing;
  if (standing && !standing->Locked && standing->Role >= method.MinRole) return false;
  const char* outcome = !standing ? "removed" : standing->Locked ? "locked" : "refused";
  FServices.Auth.RecordRefusal(TAuditEntry{AuditNowMs(), FUser, FAddress.empty() ? FPeer : FAddress,
                                           FServices.Instance, "call", outcome, method.Text(), {}});
  endsSession = !standing || standing->Locked;
  errorClass = endsSession ? "EDSAuthenticationError" : "EDSAccessDenied";
  if (!standing)
    message = "The user '" + FUser + "' no longer exists";
  else if (standing->Locked)
    message = "The user '" + FUser + "' is locked out";
  else
    message = "User '" + FUser + "' may not call " + method.Text() + " (it needs the role " +
              UserRoleName(method.MinRole) + ")";
  return true;
}

// On the strand: from what the cache holds, with no store access.
bool TSession::MayExecute(const TMethodInfo& method) {
  try {
    FServices.Auth.CachedStanding(FUser, FKnown);
  } catch (const EDSStoreUnreachable& e) {
    Reply(TErrorMsg{e.ClassName(), e.Message(), false});
    return false;
  }
  std::string errorClass, message;
  bool endsSession = false;
  if (!Refused(method, errorClass, message, endsSession)) return true;
  if (endsSession)
    Fatal(errorClass, message);
  else
    Reply(TErrorMsg{errorClass, message, false});
  return false;
}

// On the worker, before the call runs: the store's count is read there where it is cheap.
bool TSession::MayRun(TCall& call) {
  try {
    FServices.Auth.ConfirmedStanding(FUser, FKnown);
  } catch (const EDSStoreUnreachable& e) {
    call.Failed = true;
    call.ErrorClass = e.ClassName();
    call.ErrorMessage = e.Message();
    return false;
  }
  if (!Refused(*call.Method, call.ErrorClass, call.ErrorMessage, call.EndsSession)) return true;
  call.Failed = true;
  return false;
}

void TSession::HandlePrepare(const TPrepareMsg& m) {
  if (m.Kind != kServerMethodCommandType) return Fatal("TDBXError", "Unknown command type '" + m.Kind + "'");
  const TMethodInfo* method = FServices.Registry.Find(m.Text);
  if (!method) return Fatal("TDBXError", "Server method '" + m.Text + "' not found");
  if (FCommands.size() >= kMaxOpenCommands)
    return Reply(TErrorMsg{"TDBXError", "Too many open commands (at most " + std::to_string(kMaxOpenCommands) + ")", false});
  const int64_t id = FNextCommand++;
  FCommands.emplace(id, method);
  TPreparedMsg reply{id, {}};
  reply.Params.reserve(method->Params.size());
  for (size_t i = 0; i < method->Params.size(); ++i) {
    const TParamInfo& p = method->Params[i];
    reply.Params.push_back(TParamDesc{p.Name, p.Type, p.Direction, static_cast<int32_t>(i)});
  }
  Reply(reply);
}

void TSession::HandleExecute(TExecuteMsg& m) {
  const auto found = FCommands.find(m.Command);
  if (found == FCommands.end()) return Fatal("TDBXError", "Unknown command " + std::to_string(m.Command));
  const TMethodInfo& method = *found->second;
  const size_t n = method.Params.size();
  std::vector<TWireValue> values;
  values.reserve(n);
  for (const TParamInfo& p : method.Params) values.push_back(TWireValue::Null(p.Type));
  // A method has at most kMaxParameters (64) parameters: one bit each.
  static_assert(kMaxParameters <= 64);
  uint64_t given = 0;
  for (TOrdinalValue& arg : m.Args) {
    const auto o = static_cast<size_t>(arg.Ordinal);
    if (o >= n) return Fatal("TDBXError", method.Text() + " has no parameter at ordinal " + std::to_string(o));
    const TParamInfo& p = method.Params[o];
    if (!IsInput(p.Direction)) return Fatal("TDBXError", "Parameter '" + p.Name + "' of " + method.Text() + " is no input");
    if (given & (uint64_t{1} << o)) return Fatal("TDBXError", "Parameter '" + p.Name + "' given twice");
    if (arg.Value.Type() != p.Type)
      return Fatal("TDBXError", "Parameter '" + p.Name + "' of " + method.Text() + " is of type " +
                                    DataTypeName(p.Type) + ", not " + DataTypeName(arg.Value.Type()));
    given |= uint64_t{1} << o;
    values[o] = std::move(arg.Value);
  }
  size_t readers = 0;
  for (const TParamInfo& p : method.Params)
    if (IsOutput(p.Direction) && p.Type == TDataType::Reader) ++readers;
  if (FReaders.size() + readers > kMaxOpenReaders)
    return Reply(TErrorMsg{"TDBXError", "Too many open readers (at most " + std::to_string(kMaxOpenReaders) + ")", false});
  if (!method.Blocking && !MayExecute(method)) return;
  if (FServices.Budget && readers > 0) {
    const std::string refused = FServices.Budget->ReserveReaders(readers);
    if (!refused.empty()) return Reply(TErrorMsg{"TDBXError", refused, false});
    FBudgetReaders += readers;
  }

  FState = TState::Executing;
  if (!method.Blocking) {
    // Runs here and now: the call lives on the stack.
    TCall call;
    StartCall(call, m.Command, method, std::move(values));
    RunCall(call);
    return FinishCall(call);
  }
  auto call = std::make_shared<TCall>();
  StartCall(*call, m.Command, method, std::move(values));
  FChannel->FCommand = m.Command;
  call->Context->SetCallbackChannel(FChannel.get());
  KeepGoing(++FCallNumber);
  FOutput.RunBlocking([this, call] {
    if (MayRun(*call)) RunCall(*call);
    FOutput.Post([this, call] { FinishCall(*call); });
  });
}

void TSession::StartCall(TCall& call, int64_t command, const TMethodInfo& method, std::vector<TWireValue> values) {
  call.Started = std::chrono::steady_clock::now();
  call.Command = command;
  call.Method = &method;
  call.Context.emplace(method, std::move(values), FUser, FServices.Registry.SharedObjects(), FSessionObjects);
  call.Context->SetCaller(TCallerInfo{FAddress.empty() ? FPeer : FAddress, FServices.Instance, FLoggedInAt});
  call.Context->SetMaxReplySize(FServices.MaxMessage);
  call.Context->SetMetrics(FServices.Metrics);
}

// While a call runs off the strand the client hears from the server at a fixed pace, so a
// silent link means a lost server, not a slow method.
void TSession::KeepGoing(uint64_t call) {
  FOutput.After(FServices.KeepGoingInterval, [this, call] {
    if (FState != TState::Executing || FCallNumber != call) return;
    Reply(TKeepGoingMsg{});
    KeepGoing(call);
  });
}

void TSession::RunCall(TCall& call) noexcept {
  try {
    call.Method->Handler(*call.Context);
  } catch (const Exception& e) {
    call.Failed = true;
    call.ErrorClass = e.ClassName();
    call.ErrorMessage = e.Message();
  } catch (const std::exception& e) {
    call.Failed = true;
    call.ErrorClass = "Exception";
    call.ErrorMessage = e.what();
  } catch (...) {
    call.Failed = true;
    call.ErrorClass = "Exception";
    call.ErrorMessage = "Unknown failure in " + call.Method->Text();
  }
}

void TSession::FinishCall(TCall& call) {
  CallDone(call);
  if (FState == TState::Closing) return;
  if (call.EndsSession) {
    SettleReaders();
    return Fatal(call.ErrorClass, call.ErrorMessage);
  }
  FState = TState::Ready;
  SendCallResult(call);
  SettleReaders();
  HandleHeld();
  GoAwayIfIdle();
}

// Lines of calls are many: a burst is cut to this many per interval, like the warnings.
constexpr int kCallLinesPerInterval = 200;

void TSession::CallDone(const TCall& call) {
  const auto took = std::chrono::steady_clock::now() - call.Started;
  if (FServices.Metrics)
    if (TMethodFigures* figures = FServices.Metrics->For(call.Method)) figures->CallDone(took, call.Failed);
  if (!FServices.Log.Verbose()) return;
  // Never the values: they are the users' data (and may hold secrets).
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  FServices.Log.InfoLimited("call",
                            "call " + call.Method->Text() + " by " + FUser + " from " + FPeer + ": " +
                                (call.Failed ? "failed (" + call.ErrorClass + ")" : std::string("ok")) + " in " +
                                std::to_string(micros / 1000) + "." + std::to_string(micros % 1000 / 100) + " ms",
                            kCallLinesPerInterval);
}

void TSession::SendCallResult(TCall& callRef) {
  TCall* call = &callRef;
  if (call->Failed) return Reply(TErrorMsg{call->ErrorClass, call->ErrorMessage, false});

  const TMethodInfo& method = *call->Method;
  // Built in the message that is written: a result apart would be copied into one.
  TMessage message(std::in_place_type<TResultMsg>);
  TResultMsg& result = std::get<TResultMsg>(message);
  result.Command = call->Command;
  std::vector<int64_t> opened;
  try {
    for (size_t i = 0; i < method.Params.size(); ++i) {
      const TParamInfo& p = method.Params[i];
      if (!IsOutput(p.Direction)) continue;
      const int ordinal = static_cast<int>(i);
      if (auto source = call->Context->TakeRowSource(ordinal)) {
        const int64_t id = FNextReader++;
        auto reader = std::make_shared<TWireReader>();
        reader->Columns = source->Columns();
        auto ahead = std::make_shared<TChunkReadAhead>(
            id, std::move(source), [this](std::function<void()> task) { FOutput.RunBlocking(std::move(task)); });
        TChunkOrError first = ahead->ReadNow();
        if (auto* error = std::get_if<TErrorMsg>(&first)) {
          for (int64_t open : opened) DropReader(open);
          return Reply(*error);
        }
        TRowsMsg& chunk = std::get<TRowsMsg>(first);
        reader->EncodedRows = std::move(chunk.EncodedRows);
        reader->Eof = chunk.Eof;
        reader->Id = chunk.Eof ? 0 : id;
        if (!chunk.Eof) {
          FReaders.emplace(id, std::move(ahead));
          opened.push_back(id);
        }
        result.Values.push_back(TOrdinalValue{ordinal, TWireValue::Reader(std::move(reader))});
      } else {
        result.Values.push_back(TOrdinalValue{ordinal, std::move(call->Context->Values()[i])});
      }
    }
    std::string frame;
    EncodeMessageFrame(message, frame, FServices.MaxMessage);
    FOutput.Send(std::move(frame));
  } catch (const Exception& e) {
    for (int64_t id : opened) DropReader(id);
    return Reply(TErrorMsg{e.ClassName(), e.Message(), false});
  } catch (const std::exception& e) {
    for (int64_t id : opened) DropReader(id);
    return Reply(TErrorMsg{"Exception", e.what(), false});
  }
  if (FState == TState::Closing) return;
  for (int64_t id : opened) FReaders.at(id)->Schedule();
}

void TSession::HandleFetch(const TFetchMsg& m) {
  const auto it = FReaders.find(m.Reader);
  if (it == FReaders.end()) return Fatal("TDBXError", "Unknown reader " + std::to_string(m.Reader));
  // Taking a chunk starts the read of the one after it.
  TChunkOrError next = it->second->Take();
  if (auto* error = std::get_if<TErrorMsg>(&next)) {
    DropReader(m.Reader);
    return Reply(*error);
  }
  TRowsMsg& chunk = std::get<TRowsMsg>(next);
  if (chunk.Eof) DropReader(m.Reader);
  Reply(TMessage(std::move(chunk)));  // moved: the chunk's rows are not copied once more
}

void TSession::DropReader(int64_t id) {
  const auto it = FReaders.find(id);
  if (it == FReaders.end()) return;
  it->second->Stop();
  FReaders.erase(it);
  if (FState != TState::Executing) SettleReaders();
}

// Readers reserved for a call that its result did not open, and readers closed, go back
// to the budget.
void TSession::SettleReaders() {
  if (FBudgetReaders <= FReaders.size()) return;
  if (FServices.Budget) FServices.Budget->ReleaseReaders(FBudgetReaders - FReaders.size());
  FBudgetReaders = FReaders.size();
}

void TSession::HandleCallbackAnswer(TMessage& message) {
  if (!FChannel->FPending) {
    if (FChannel->FLateAnswers > 0) {
      // The answer to a callback that timed out: its call has already failed.
      --FChannel->FLateAnswers;
      return;
    }
    return Fatal("EWireProtocolError", "Callback answer when none is due");
  }
  TCallbackAnswer answer;
  if (auto* r = std::get_if<TCallbackResultMsg>(&message)) {
    answer.Value = std::move(r->Value);
  } else {
    auto& e = std::get<TCallbackErrorMsg>(message);
    answer.Failed = true;
    answer.ClassName = std::move(e.ClassName);
    answer.Message = std::move(e.Message);
  }
  FChannel->FPending->set_value(std::move(answer));
  FChannel->FPending.reset();
}

}  // namespace ds::server
