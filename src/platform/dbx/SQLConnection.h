#pragma once
// The connection component: a driver name, a parameter list, Open and Close, and the DBX
// connection while it is open.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbx/DBXConnection.h"
#include "platform/dbx/NameValueList.h"

namespace ds {

class TSQLConnection {
 public:
  /// Driver "DataServer", login prompt off, an empty parameter list, closed.
  TSQLConnection();
  /// Closes the connection if it is open.
  ~TSQLConnection();
  TSQLConnection(const TSQLConnection&) = delete;
  TSQLConnection& operator=(const TSQLConnection&) = delete;

  /// The driver name; only "DataServer" can be opened.
  const std::string& DriverName() const { return FDriverName; }
  void SetDriverName(std::string driverName) { FDriverName = std::move(driverName); }
  /// Whether a login dialog of the platform would be shown; there is none, so Open raises
  /// when this is on: the credentials come from Params only.
  bool LoginPrompt() const { return FLoginPrompt; }
  void SetLoginPrompt(bool loginPrompt) { FLoginPrompt = loginPrompt; }
  /// The parameter list: "HostName" (default localhost), "Port" (default 211),
  /// "DSAuthenticationUser", "DSAuthenticationPassword", and stored entries;
  /// "CommunicationProtocol" "tcp/ip" (the default) or "tls", and for TLS "TLSCAFile" (the
  /// PEM certificates to trust; default: the system's) and "TLSServerName" (the name the
  /// server's certificate must carry; default: HostName).
  TNameValueList& Params() { return FParams; }
  const TNameValueList& Params() const { return FParams; }

  /// How long a call waits while nothing comes from the server (at least 5 s, default
  /// 30 s); then the call fails naming the server and the link counts as broken, so the
  /// next Open connects again. Raises EInvalidOperation below the minimum.
  std::chrono::milliseconds ReplyTimeout() const { return FReplyTimeout; }
  void SetReplyTimeout(std::chrono::milliseconds timeout);

  /// Connects and authenticates with the parameter list; raises on any failure (a port that
  /// is not a whole number gives the invalid-integer error). Does nothing when open; after
  /// a broken link it drops the dead connection (as Close does) and connects again.
  void Open();
  /// Connects and logs in, given the settings; TDBXConnection::Connect unless replaced.
  using TConnector = std::function<std::shared_ptr<TDBXConnection>(const TDBXConnectionSettings&)>;
  /// Open, with connect doing the connecting and the login (a GUI runs them on another
  /// thread so its window stays alive meanwhile); all else stays on this thread.
  void Open(const TConnector& connect);
  /// Closes every command of the connection, then the connection; DBXConnection becomes
  /// null. Does nothing when closed.
  void Close();
  /// True while open and its link works; a link that broke counts as closed.
  bool Connected() const { return FConnection && FConnection->IsOpen(); }
  /// Opens or closes.
  void SetConnected(bool connected) { connected ? Open() : Close(); }
  /// The DBX connection while open; null while closed.
  TDBXConnection* DBXConnection() const { return FConnection.get(); }

  /// Registers a handler called at the start of every Close, while DBXConnection is still
  /// set (provider connections drop their commands there); returns its id.
  int AddBeforeDisconnect(std::function<void()> handler);
  /// Registers a handler called after every successful Open; returns its id.
  int AddAfterConnect(std::function<void()> handler);
  /// Removes a handler registered with either call.
  void RemoveHandler(int id);

 private:
  struct THandler {
    int Id;
    bool BeforeDisconnect;
    std::function<void()> Handler;
  };
  TDBXConnectionSettings Settings() const;
  void Notify(bool beforeDisconnect);

  std::string FDriverName = "DataServer";
  bool FLoginPrompt = false;
  std::chrono::milliseconds FReplyTimeout{30000};
  TNameValueList FParams;
  std::shared_ptr<TDBXConnection> FConnection;
  std::vector<THandler> FHandlers;
  int FNextHandlerId = 1;
};

}  // namespace ds
