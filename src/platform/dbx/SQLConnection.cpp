#include "SQLConnection.h"

#include <algorithm>
#include <string>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "platform/wire/WireLimits.h"

namespace ds {

namespace {
constexpr uint16_t kDefaultPort = 211;
}  // namespace

TSQLConnection::TSQLConnection() = default;

TSQLConnection::~TSQLConnection() {
  // No handler may see a half-destroyed owner: just drop the connection.
  FConnection.reset();
}

TDBXConnectionSettings TSQLConnection::Settings() const {
  TDBXConnectionSettings settings;
  std::string host = FParams.Values("HostName");
  if (!host.empty()) settings.HostName = host;
  if (FParams.HasName("Port")) {
    std::string portText = FParams.Values("Port");
    int32_t port = StrToInt(portText);
    if (port < 1 || port > 65535) throw EConvertError("Port " + portText + " is out of range (1 to 65535)");
    settings.Port = static_cast<uint16_t>(port);
  } else {
    settings.Port = kDefaultPort;
  }
  std::string protocol = FParams.Values("CommunicationProtocol");
  if (SameText(protocol, "tls")) {
    settings.UseTls = true;
    settings.TlsCAFile = FParams.Values("TLSCAFile");
    settings.TlsServerName = FParams.Values("TLSServerName");
  } else if (!protocol.empty() && !SameText(protocol, "tcp/ip")) {
    throw TDBXError("Communication protocol '" + protocol + "' is not supported (tcp/ip or tls)");
  }
  settings.UserName = FParams.Values("DSAuthenticationUser");
  settings.Password = FParams.Values("DSAuthenticationPassword");
  settings.ReplyTimeout = FReplyTimeout;
  return settings;
}

void TSQLConnection::SetReplyTimeout(std::chrono::milliseconds timeout) {
  if (timeout < wire::kMinReplyTimeout)
    throw EInvalidOperation("The reply time-out must be at least " +
                            std::to_string(wire::kMinReplyTimeout.count() / 1000) + " seconds");
  FReplyTimeout = timeout;
}

void TSQLConnection::Open() { Open(&TDBXConnection::Connect); }

void TSQLConnection::Open(const TConnector& connect) {
  if (FConnection) {
    if (FConnection->IsOpen() && !FConnection->PeerHasClosed()) return;
    // The link broke under us, or the server (or the balancer before it) has closed it
    // since the last call: give the dead connection's commands back, then reconnect, so
    // the next request after a server restart or a lost server works without an error.
    Close();
  }
  if (!SameText(FDriverName, "DataServer")) throw TDBXError("Unknown driver: " + FDriverName);
  if (FLoginPrompt)
    throw EInvalidOperation("The login prompt is not available: give the credentials in Params");
  FConnection = connect(Settings());
  Notify(false);
}

void TSQLConnection::Close() {
  if (!FConnection) return;
  // Refuse before anyone drops commands that a running call still uses.
  if (FConnection->IsExecuting())
    throw TDBXError("The connection cannot be closed while a server call is running on it");
  Notify(true);
  FConnection->Close();
  FConnection.reset();
}

int TSQLConnection::AddBeforeDisconnect(std::function<void()> handler) {
  FHandlers.push_back(THandler{FNextHandlerId, true, std::move(handler)});
  return FNextHandlerId++;
}

int TSQLConnection::AddAfterConnect(std::function<void()> handler) {
  FHandlers.push_back(THandler{FNextHandlerId, false, std::move(handler)});
  return FNextHandlerId++;
}

void TSQLConnection::RemoveHandler(int id) {
  std::erase_if(FHandlers, [id](const THandler& h) { return h.Id == id; });
}

void TSQLConnection::Notify(bool beforeDisconnect) {
  // A handler may remove itself; walk a copy.
  std::vector<THandler> handlers = FHandlers;
  for (const auto& handler : handlers)
    if (handler.BeforeDisconnect == beforeDisconnect) handler.Handler();
}

}  // namespace ds
