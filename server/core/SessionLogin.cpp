#include "server/core/Session.h"

#include "platform/wire/Frame.h"
#include "platform/wire/GoingAway.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"
#include "server/core/SessionCall.h"
#include "server/core/WorkerPool.h"

// The session's login: the two SCRAM steps, the proof's check and the record of each attempt.

namespace ds::server {

using namespace wire;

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

}  // namespace ds::server
