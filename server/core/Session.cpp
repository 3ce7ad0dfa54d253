#include "server/core/Session.h"

#include <atomic>
#include <optional>

#include "platform/wire/Frame.h"
#include "platform/wire/GoingAway.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"
#include "server/core/SessionCall.h"
#include "server/core/WorkerPool.h"

// The session's life (start, drain, close) and its frames, each handed to its step; the
// login's steps are in SessionLogin.cpp, the calls' in SessionCalls.cpp.

namespace ds::server {

using namespace wire;

namespace {

// Joins several lambdas into one visitor for std::visit. A lambda with an exact message type is
// preferred to the generic auto& one, which catches the rest.
template <class... Ts>
struct TOverloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
TOverloaded(Ts...) -> TOverloaded<Ts...>;

}  // namespace

TSession::TSession(TSessionServices& services, ISessionOutput& output, std::string peer, std::string address)
    : FServices(services),
      FOutput(output),
      FPeer(std::move(peer)),
      FAddress(std::move(address)),
      FChannel(std::make_unique<TChannel>(*this)) {}

TSession::~TSession() = default;

// The timer is not cancelled on success; it looks at the state when it fires. A proof already
// waiting for its verdict in Verifying is not cut off either.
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

// Sends a last error, marked fatal, and closes once it is out. The Closing test keeps a second
// failure from sending another error. log is false where the cause has been logged already, as in
// FailLogin.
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
    // Only noted here: the held requests are dropped, further ones ignored, and HandleHeld ends
    // the session once the state is Ready again.
    FHeldOverflow = true;
    FHeld.clear();
    FHeldBytes = 0;
    return;
  }
  // Copies the bytes, since payload is only a view of the caller's buffer.
  FHeld.emplace_back(payload);
  FHeldBytes += payload.size();
}

void TSession::HandleHeld() {
  // A held request that runs on the strand ends in FinishCall, which calls this again. The flag
  // makes that inner call return at once, so a long queue is worked off by the loop and not by
  // ever deeper recursion.
  if (FHandlingHeld) return;
  FHandlingHeld = true;
  // A held blocking call sets Executing and so stops the loop; the requests behind it stay queued
  // until its FinishCall.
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

// Sorts a message by state first and by type second: only in Ready does it reach the visit below.
// There, any message a client may not send as a request ends the session.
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
                   // An id that is not open gets TOkMsg too, so closing a reader that has already
                   // ended by itself is no error.
                   DropReader(m.Reader);
                   Reply(TOkMsg{});
                 },
                 [&](TCloseCommandMsg& m) {
                   FCommands.erase(m.Command);
                   Reply(TOkMsg{});
                 },
                 [&](TByeMsg&) {
                   Reply(TOkMsg{});
                   // Closing is set after the reply, and frames that follow the goodbye are
                   // ignored.
                   FState = TState::Closing;
                   FOutput.CloseAfterSend();
                 },
                 [&](TAuthStartMsg&) { Fatal("EWireProtocolError", "Already logged in"); },
                 [&](TAuthFinishMsg&) { Fatal("EWireProtocolError", "Already logged in"); },
                 [&](auto&) { Fatal("EWireProtocolError", std::string("'") + op + "' is not a request"); },
             },
             message);
}

}  // namespace ds::server
