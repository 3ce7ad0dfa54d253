#include "server/core/Session.h"

#include <memory>
#include <optional>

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

// The steps that ask the store run on the worker pool, so a store that is slow or away holds
// up this login alone: the session is Verifying meanwhile (its frames wait in order) and
// answers on the strand once the step is done.

void TSession::HandleAuthStart(const TAuthStartMsg& m) {
  FScram = std::make_unique<TScramServer>(std::string(), FServices.ChannelBinding);
  try {
    FUser = FScram->ReadClientFirst(m.Scram);
  } catch (const EDSAuthenticationError&) {
    return FailLogin();
  }
  FState = TState::Verifying;
  FOutput.RunBlocking([this, user = FUser] {
    auto verifier = std::make_shared<TScramVerifier>();
    std::optional<EDSStoreUnreachable> unreachable;
    try {
      bool known = false;
      *verifier = FServices.Auth.VerifierFor(user, known);
    } catch (const EDSStoreUnreachable& e) {
      unreachable = e;
    }
    FOutput.Post([this, verifier, unreachable] {
      if (FState == TState::Closing) return;
      // Not the client's fault: it is neither counted as a guess nor held back.
      if (unreachable) return Fatal(unreachable->ClassName(), unreachable->Message(), false);
      if (FLoginExpired) return Fatal("EDSAuthenticationError", "Login timed out");
      Reply(TAuthChallengeMsg{FScram->ServerFirst(*verifier)});
      FState = TState::AwaitAuthFinish;
      HandleHeld();
    });
  });
}

void TSession::HandleAuthFinish(const TAuthFinishMsg& m) {
  FVerdictAsked = FServices.Throttle != nullptr;
  if (!FServices.Throttle) return VerifyProof(m.Scram);
  // The throttle may ask the store how many guesses came from this address.
  FState = TState::Verifying;
  FOutput.RunBlocking([this, proof = m.Scram] {
    const auto at = FServices.Throttle->VerdictTime(FAddress);
    FOutput.Post([this, at, proof] {
      if (FState == TState::Closing) return;
      const auto now = std::chrono::steady_clock::now();
      if (at <= now) return VerifyProof(proof);
      // Guesses came from this address: its verdicts are given one at a time.
      if (FServices.Metrics) FServices.Metrics->LoginThrottled();
      FThrottled = true;
      FOutput.After(std::chrono::duration_cast<std::chrono::milliseconds>(at - now) + std::chrono::milliseconds(1),
                    [this, proof] { VerifyProof(proof); });
    });
  });
}

void TSession::VerifyProof(const std::string& clientFinal) {
  if (FState == TState::Closing) return;
  auto serverFinal = std::make_shared<std::string>();
  try {
    *serverFinal = FScram->ServerFinal(clientFinal);
  } catch (const EDSAuthenticationError&) {
    return FailLogin();
  }
  FScram.reset();
  FState = TState::Verifying;
  // The proof was good; whether the user may still come in is the store's word now. The
  // strand leaves FKnown alone while the session is Verifying.
  FOutput.RunBlocking([this, serverFinal] {
    std::optional<EDSStoreUnreachable> unreachable;
    try {
      FServices.Auth.Standing(FUser, FKnown);
    } catch (const EDSStoreUnreachable& e) {
      unreachable = e;
    }
    const std::optional<TUserStanding> standing = FKnown.Standing;
    if (!unreachable && standing) {
      if (FServices.Throttle) FServices.Throttle->Succeeded(FAddress, FUser);
      if (standing->Locked)
        RecordLogin("locked");
      else
        RecordLogin("ok", std::string("role=") + UserRoleName(standing->Role));
    }
    FOutput.Post([this, serverFinal, unreachable, standing] {
      if (FState == TState::Closing) return;
      if (unreachable) return Fatal(unreachable->ClassName(), unreachable->Message(), false);
      if (!standing) return FailLogin();
      if (standing->Locked) return Fatal("EDSAuthenticationError", "The user '" + FUser + "' is locked out", false);
      LoginDone(*serverFinal);
    });
  });
}

void TSession::LoginDone(const std::string& serverFinal) {
  FState = TState::Ready;
  FLoggedInAt = std::chrono::steady_clock::now();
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
  // The throttle's counts and the audit trail may be in the store.
  FOutput.RunBlocking([this] {
    std::chrono::milliseconds extra{0};
    if (FServices.Throttle) extra = FServices.Throttle->Failed(FUser, FAddress, FVerdictAsked);
    RecordLogin(FThrottled || extra.count() > 0 ? "throttled" : "failed");
    FOutput.Post([this, delay = FServices.AuthFailureDelay + extra] {
      FOutput.After(delay, [this] { Fatal("EDSAuthenticationError", "Authentication failed", false); });
    });
  });
}

void TSession::RecordLogin(const std::string& outcome, const std::string& detail) {
  FServices.Auth.RecordLogin(
      TAuditEntry{AuditNowMs(), FUser, FAddress.empty() ? FPeer : FAddress, FServices.Instance, "login", outcome, detail, {}});
}

// Whether the user, as last known, may make the call; when not, what the client is told and
// whether the session ends. A role changed or a lock set on any server holds from the next
// call on: the cache hears of it by the store's signal, a call on the worker pool asks too.

}  // namespace ds::server
