#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <variant>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wire/Messages.h"
#include "platform/wire/Scram.h"
#include "platform/wire/WireLimits.h"
#include "server/core/Authenticator.h"
#include "server/core/ChunkReadAhead.h"
#include "server/core/LoginThrottle.h"
#include "server/core/MethodRegistry.h"
#include "server/core/ObjectBag.h"
#include "server/core/RowSource.h"
#include "server/core/ServerBudget.h"
#include "server/core/ServerLog.h"
#include "server/core/ServerMetrics.h"
#include "server/core/SessionOutput.h"

namespace ds::server {

/// What every session shares.
struct TSessionServices {
  TMethodRegistry& Registry;
  TAuthenticator& Auth;
  TServerLog& Log;
  /// Wait before telling a client its login failed.
  std::chrono::milliseconds AuthFailureDelay{500};
  /// Time a client has to finish its login.
  std::chrono::milliseconds LoginTimeout{30000};
  /// Over TLS, the tls-server-end-point binding of the server's certificate, which every
  /// login must carry (SCRAM-SHA-256-PLUS); none for plain TCP.
  std::optional<std::string> ChannelBinding;
  /// How often a long call tells the client that it still runs.
  std::chrono::milliseconds KeepGoingInterval{2000};
  /// Time a client has to answer a callback; the call fails after it.
  std::chrono::milliseconds CallbackTimeout{60000};
  /// Time a frame that has begun has to arrive whole.
  std::chrono::milliseconds FrameTimeout{60000};
  /// Slows guessing down; none: every failure waits AuthFailureDelay only.
  TLoginThrottle* Throttle = nullptr;
  /// Largest message after the login, either way (one of several frames when it is longer
  /// than a frame); the client learns it at the login.
  size_t MaxMessage = wire::kDefaultMaxMessageSize;
  /// Counts frames of a megabyte or more (after them the server gives memory back).
  std::atomic<uint64_t>* LargeFrames = nullptr;
  /// The server's figures; none in sessions made without a server.
  TServerMetrics* Metrics = nullptr;
  /// After its going-away frame, how long a draining session waits for a request that
  /// crossed the frame before it closes.
  std::chrono::milliseconds GoingAwayGrace{3000};
  /// This server as the audit trail names it ("host:port").
  std::string Instance;
  /// What all sessions may hold at once; none: no bound across sessions.
  TServerBudget* Budget = nullptr;
};

/// The protocol state of one connection: login, prepared commands, open readers and the
/// call in progress. Runs on its connection's strand; decoded frames come in one by one.
class TSession {
 public:
  /// Requests held behind a running call, at most.
  static constexpr size_t kMaxHeldRequests = 64;
  /// peer names the client in the log ("address:port"), address alone is what logins
  /// are throttled by.
  TSession(TSessionServices& services, ISessionOutput& output, std::string peer, std::string address = {});
  ~TSession();
  /// Starts the login timer.
  void Start();
  /// Handles one message's payload; memory holds it when it has memory of its own (a long
  /// message), which a large json value it carries then keeps instead of a copy.
  void OnFrame(std::string_view payload, const std::shared_ptr<const void>& memory = nullptr);
  /// The connection cannot carry the session (a plain client on a TLS server): error
  /// reply, then close.
  void RefuseTransport(const std::string& message);
  /// The server refuses the connection at a limit (EDSServerBusy): error reply, then close.
  void RefuseBusy(const std::string& message);
  /// "address:port" of the client.
  const std::string& Peer() const { return FPeer; }
  /// A framing failure: error reply, then close.
  void OnFrameError(const std::string& message);
  /// The connection is gone: wakes a call that waits for a callback answer.
  void OnClosed();
  /// The server drains: once no call runs (now or when the running one has answered), the
  /// client is told that the server goes away, and the session ends when the client has
  /// been quiet for a moment after it.
  void BeginDrain();
  /// True once the login has succeeded.
  bool LoggedIn() const { return FState == TState::Ready || FState == TState::Executing; }
  /// True once the session ends (nothing more is read).
  bool Closing() const { return FState == TState::Closing; }
  /// Bytes of requests held behind a running call.
  size_t HeldBytes() const { return FHeldBytes; }

 private:
  enum class TState { AwaitAuthStart, AwaitAuthFinish, Verifying, AuthFailing, Ready, Executing, Closing };
  struct TCall;
  class TChannel;

  void Handle(wire::TMessage& message);
  void HandleAuthStart(const wire::TAuthStartMsg& m);
  void HandleAuthFinish(const wire::TAuthFinishMsg& m);
  void VerifyProof(const std::string& clientFinal);
  void Hold(std::string_view payload);
  void HandleHeld();
  void HandlePrepare(const wire::TPrepareMsg& m);
  void HandleExecute(wire::TExecuteMsg& m);
  void HandleFetch(const wire::TFetchMsg& m);
  void HandleCallbackAnswer(wire::TMessage& m);
  void RunCall(TCall& call) noexcept;
  void StartCall(TCall& call, int64_t command, const TMethodInfo& method, std::vector<wire::TWireValue> values);
  void FinishCall(TCall& call);
  void KeepGoing(uint64_t call);
  void SendCallResult(TCall& call);
  void FailLogin();
  void GoAwayIfIdle();
  void CloseWhenQuiet(uint64_t framesSeen);
  void CallDone(const TCall& call);
  void RecordLogin(const std::string& outcome, const std::string& detail = {});
  bool MayExecute(const TMethodInfo& method);
  bool MayRun(TCall& call);
  bool Refused(const TMethodInfo& method, std::string& errorClass, std::string& message, bool& endsSession);
  void DropReader(int64_t id);
  void SettleReaders();
  void Reply(const wire::TMessage& message);
  void Fatal(const std::string& className, const std::string& message, bool log = true);

  TSessionServices& FServices;
  ISessionOutput& FOutput;
  std::string FPeer;
  std::string FAddress;
  TState FState = TState::AwaitAuthStart;
  std::unique_ptr<wire::TScramServer> FScram;
  std::string FUser;
  bool FVerdictAsked = false;  // the login reached the throttle's verdict (counts for its address)
  bool FThrottled = false;     // its verdict was held back
  std::chrono::steady_clock::time_point FLoggedInAt{};
  // The user's role and lock as the store last said; stands in while it cannot be asked.
  // Read on the strand, or by the worker running a call (the strand waits for it then).
  TKnownStanding FKnown;
  std::map<int64_t, const TMethodInfo*> FCommands;
  // Open readers, each reading its next chunks on the worker pool while the client parses
  // the last one (or keeping the error reading one raised, given on the next fetch).
  std::map<int64_t, std::shared_ptr<TChunkReadAhead>> FReaders;
  uint64_t FCallNumber = 0;  // counts blocking calls, so a late timer knows its call ended
  int64_t FNextCommand = 1;
  int64_t FNextReader = 1;
  // Open readers counted in the server's budget: those of FReaders, and during a call the
  // ones its result may open.
  size_t FBudgetReaders = 0;
  TObjectBag FSessionObjects;
  std::unique_ptr<TChannel> FChannel;
  std::string FFrame;
  // Requests that came while a call ran or the login was being checked: handled in order
  // once it is over. Past the bound the session ends after the running call's reply.
  std::deque<std::string> FHeld;
  size_t FHeldBytes = 0;
  bool FHeldOverflow = false;
  bool FHandlingHeld = false;
  bool FDraining = false;
  bool FGoneAway = false;
  uint64_t FFramesIn = 0;
};

}  // namespace ds::server
