#pragma once
// An open, authenticated connection to the server. It carries one command exchange at a
// time and tracks its commands, so closing it closes them.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace ds::wire {
class TConnectCancel;
}

namespace ds {

class TDBXCommand;
class TDBXSession;

/// Where and as whom a connection logs in.
struct TDBXConnectionSettings {
  std::string HostName = "localhost";                  ///< host name or address
  uint16_t Port = 211;                                 ///< TCP port
  std::string UserName;                                ///< DSAuthenticationUser
  std::string Password;                                ///< DSAuthenticationPassword; never logged
  std::chrono::milliseconds ConnectTimeout{5000};      ///< gives up connecting after this
  bool UseTls = false;                                 ///< CommunicationProtocol "tls"; never falls back
  std::string TlsCAFile;                               ///< TLSCAFile: certificates to trust (PEM)
  std::string TlsServerName;                           ///< TLSServerName: name the certificate must carry
  /// A call fails when nothing at all has come from the server for this long (a running
  /// call's server sends keep-going frames, so only a stopped or lost server hits it).
  std::chrono::milliseconds ReplyTimeout{30000};
  /// When set, another thread may cut the connect and the login short (it then raises EAbort).
  std::shared_ptr<wire::TConnectCancel> Cancel;
};

class TDBXConnection : public std::enable_shared_from_this<TDBXConnection> {
 public:
  /// Connects and authenticates; raises the transport's error or the server's refusal.
  static std::shared_ptr<TDBXConnection> Connect(const TDBXConnectionSettings& settings);
  ~TDBXConnection();
  TDBXConnection(const TDBXConnection&) = delete;
  TDBXConnection& operator=(const TDBXConnection&) = delete;

  /// A new, unprepared command of this connection, owned by the caller.
  std::unique_ptr<TDBXCommand> CreateCommand();
  /// Closes every command of the connection, then the session. Safe to repeat. Raises
  /// TDBXError while a command is executing (from inside a callback, say).
  void Close();
  /// True until Close, or until the session broke.
  bool IsOpen() const;
  /// True while a command executes on this connection.
  bool IsExecuting() const;
  /// True when, between calls, the server side is known to have closed the link.
  bool PeerHasClosed() const;
  /// How many commands this connection has prepared on the server so far.
  int64_t PrepareCount() const { return FPrepareCount; }
  /// The user the connection logged in as.
  const std::string& UserName() const { return FUserName; }

  /// The session that carries the connection's messages (driver internals).
  TDBXSession& Session();
  /// The same session, for readers that may outlive the connection.
  std::weak_ptr<TDBXSession> SessionRef() const { return FSession; }

 private:
  friend class TDBXCommand;
  TDBXConnection();
  void Forget(TDBXCommand& command);

  std::shared_ptr<TDBXSession> FSession;
  std::unordered_set<TDBXCommand*> FCommands;
  std::string FUserName;
  int64_t FPrepareCount = 0;
  int64_t FNextCallbackId = 1;
};

}  // namespace ds
