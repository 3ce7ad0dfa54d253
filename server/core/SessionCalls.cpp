/*
 * Takes a client's request to run a server method from prepare to the last fetched row. Preparing
 * gives a command id; executing checks the arguments against the method's parameters, checks the
 * user's standing and runs the method, either at once on the strand or on a worker thread whose
 * outcome is posted back. Both ways meet in FinishCall, which sends the result or error, settles
 * the reader budget and then turns to the requests held meanwhile. Readers left open by a result
 * stay in FReaders until a fetch reaches their end or fails. FState, FCommands, FReaders and
 * FBudgetReaders are changed on the strand, so worker code leaves its outcome in the TCall
 * instead.
 */
#include "server/core/Session.h"

#include "platform/wire/Frame.h"
#include "platform/wire/GoingAway.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"
#include "server/core/SessionCall.h"
#include "server/core/WorkerPool.h"

// The session's calls: the role check, prepare and execute, a call's run on the worker pool
// and its result, readers fetched, and the client's answers to callbacks.

namespace ds::server {

using namespace wire;

// Judges by FKnown alone, so the caller must have refreshed it first. The out parameters are
// written only on refusal. A missing or locked user ends the session, while a role below MinRole
// costs just this call.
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
    // An unreachable store fails this request only; the session and its prepared commands stay
    // usable.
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
    // A worker must not reply itself, so the refusal is left in the call and FinishCall sends it
    // from the strand.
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
  // An unknown command type or method ends the session, whereas reaching the command limit below
  // is an ordinary error after which the client can go on.
  if (m.Kind != kServerMethodCommandType) return Fatal("TDBXError", "Unknown command type '" + m.Kind + "'");
  const TMethodInfo* method = FServices.Registry.Find(m.Text);
  if (!method) return Fatal("TDBXError", "Server method '" + m.Text + "' not found");
  if (FCommands.size() >= kMaxOpenCommands)
    return Reply(TErrorMsg{"TDBXError", "Too many open commands (at most " + std::to_string(kMaxOpenCommands) + ")", false});
  // Ids only count upwards, so a number is not given out twice within a session.
  const int64_t id = FNextCommand++;
  FCommands.emplace(id, method);
  TPreparedMsg reply{id, {}};
  reply.Params.reserve(method->Params.size());
  for (size_t i = 0; i < method->Params.size(); ++i) {
    const TParamInfo& p = method->Params[i];
    // The ordinal is the parameter's position in the method; HandleExecute uses it as the index
    // into the same list.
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
  // Each slot starts as a null of its parameter's type, so an input the client leaves out reaches
  // the method as a typed null.
  for (const TParamInfo& p : method.Params) values.push_back(TWireValue::Null(p.Type));
  // A method has at most kMaxParameters (64) parameters: one bit each.
  static_assert(kMaxParameters <= 64);
  uint64_t given = 0;
  for (TOrdinalValue& arg : m.Args) {
    // A negative ordinal becomes a huge size_t here, so the single comparison below refuses it as
    // well.
    const auto o = static_cast<size_t>(arg.Ordinal);
    if (o >= n) return Fatal("TDBXError", method.Text() + " has no parameter at ordinal " + std::to_string(o));
    const TParamInfo& p = method.Params[o];
    if (!IsInput(p.Direction)) return Fatal("TDBXError", "Parameter '" + p.Name + "' of " + method.Text() + " is no input");
    // Ordinals 0 and 2 leave given at binary 101; a second value for ordinal 2 finds its bit set
    // and is refused before it can overwrite the first.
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
  // Counts every reader the method could return, before it runs: whether one ends within its first
  // chunk is not known until the result is built.
  if (FReaders.size() + readers > kMaxOpenReaders)
    return Reply(TErrorMsg{"TDBXError", "Too many open readers (at most " + std::to_string(kMaxOpenReaders) + ")", false});
  // A blocking method skips this check because MayRun makes it on the worker, where asking the
  // store does not hold up the strand.
  if (!method.Blocking && !MayExecute(method)) return;
  if (FServices.Budget && readers > 0) {
    const std::string refused = FServices.Budget->ReserveReaders(readers);
    if (!refused.empty()) return Reply(TErrorMsg{"TDBXError", refused, false});
    // The reservation is for the most the call may open. With 2 readers open and 3 possible, the
    // count becomes 5; if the result leaves 1 open, SettleReaders finds 3 in FReaders and gives 2
    // back.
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
  // Shared, because the call must outlive this function: the worker's task and then the posted
  // finish each hold it.
  auto call = std::make_shared<TCall>();
  StartCall(*call, m.Command, method, std::move(values));
  FChannel->FCommand = m.Command;
  // Only a call on a worker gets the channel. A callback waits for an answer that the strand
  // delivers, so waiting on the strand itself would block that delivery.
  call->Context->SetCallbackChannel(FChannel.get());
  KeepGoing(++FCallNumber);
  FOutput.RunBlocking([this, call] {
    if (MayRun(*call)) RunCall(*call);
    // Posted even when MayRun refused, since FinishCall is what takes the session out of
    // Executing.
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
    // A timer set by call 7 that fires while call 8 runs sees FCallNumber at 8 and stops, so two
    // chains of messages never run side by side.
    if (FState != TState::Executing || FCallNumber != call) return;
    Reply(TKeepGoingMsg{});
    KeepGoing(call);
  });
}

// Turns whatever the handler throws into fields of the call. The last catch matters: an exception
// leaving a noexcept function would end the whole process.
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
  // Comes before the Closing check so that a call whose client has gone is still counted and
  // logged.
  CallDone(call);
  if (FState == TState::Closing) return;
  if (call.EndsSession) {
    SettleReaders();
    return Fatal(call.ErrorClass, call.ErrorMessage);
  }
  // Must precede SendCallResult and HandleHeld: DropReader settles the budget only outside
  // Executing, and a held request may start the next call.
  FState = TState::Ready;
  SendCallResult(call);
  SettleReaders();
  HandleHeld();
  GoAwayIfIdle();
}

// Lines of calls are many: a burst is cut to this many per interval, like the warnings.
constexpr int kCallLinesPerInterval = 200;

void TSession::CallDone(const TCall& call) {
  // Started is set before the task is queued, so a blocking call's time includes its wait for a
  // worker and the standing check.
  const auto took = std::chrono::steady_clock::now() - call.Started;
  if (FServices.Metrics)
    if (TMethodFigures* figures = FServices.Metrics->For(call.Method)) figures->CallDone(took, call.Failed);
  if (!FServices.Log.Verbose()) return;
  // Never the values: they are the users' data (and may hold secrets).
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  // The time is cut, not rounded, to a tenth: 12345 microseconds give 12 and 345 / 100 = 3, logged
  // as 12.3 ms.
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
        // The first chunk travels inside the result. A reader that ends with it gets id 0 and
        // never enters FReaders, so the client has nothing to fetch.
        TChunkOrError first = ahead->ReadNow();
        if (auto* error = std::get_if<TErrorMsg>(&first)) {
          // One failed reader fails the whole result. Those opened before it are dropped, as the
          // client never learns their ids and could not fetch them to their end.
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
  // Reading ahead waits until the result has been handed over, so no chunk is read for a result
  // that failed to encode.
  for (int64_t id : opened) FReaders.at(id)->Schedule();
}

void TSession::HandleFetch(const TFetchMsg& m) {
  const auto it = FReaders.find(m.Reader);
  if (it == FReaders.end()) return Fatal("TDBXError", "Unknown reader " + std::to_string(m.Reader));
  // Taking a chunk starts the read of the one after it.
  TChunkOrError next = it->second->Take();
  if (auto* error = std::get_if<TErrorMsg>(&next)) {
    // The id is gone after an error or the last chunk; another fetch of it ends the session as an
    // unknown reader.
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
  // During a call the count also covers readers reserved for its result; settling now would give
  // those away, so FinishCall does it later.
  if (FState != TState::Executing) SettleReaders();
}

// Readers reserved for a call that its result did not open, and readers closed, go back
// to the budget.
void TSession::SettleReaders() {
  // Also keeps the unsigned subtraction below from wrapping. Without a budget the count stays 0
  // and this returns at once.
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
  // Wakes the worker waiting in TChannel::Call, which returns the value or throws EDSCallbackError
  // for a failed answer. Clearing FPending afterwards keeps a second answer from setting the same
  // promise, which would throw.
  FChannel->FPending->set_value(std::move(answer));
  FChannel->FPending.reset();
}

}  // namespace ds::server
