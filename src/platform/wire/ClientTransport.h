#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/ConnectCancel.h"
#include "platform/wire/Frame.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/Messages.h"
#include "platform/wire/TlsClient.h"

namespace ds::wire {

/// A blocking TCP connection that carries frames; one thread at a time. Failures raise
/// EDSTransportError (connect, read, write, time-out, peer closed) or EWireProtocolError.
class TClientTransport {
 public:
  TClientTransport() = default;
  ~TClientTransport();
  TClientTransport(const TClientTransport&) = delete;
  TClientTransport& operator=(const TClientTransport&) = delete;

  /// Connects with TCP_NODELAY; gives up after timeout. With tls, runs the TLS handshake
  /// too (within the same time) and refuses a server whose certificate is not trusted or
  /// not made out to the expected name; there is no falling back to plain TCP.
  void Connect(const std::string& host, uint16_t port,
               std::chrono::milliseconds timeout = std::chrono::seconds(5),
               const TTlsClientOptions* tls = nullptr);
  /// True between a successful Connect and Close (or a failure that closed it).
  bool IsOpen() const { return FSocket >= 0; }
  /// True when the server (or a balancer in front of it) has already shut its side or the
  /// link failed: a request sent now could only fail. Reads nothing; never blocks.
  bool PeerHasClosed() const;
  /// True once the server said it is going away (a draining server): the link still
  /// answers the requests sent so far, but the next one belongs on a new connection.
  /// Receiving skips that frame.
  bool GoingAway() const { return FGoingAway; }
  /// True when bytes of the next message are here already, buffered or waiting on the
  /// socket: receiving it does not wait for the server to start sending it.
  bool HasIncoming() const;
  /// Closes the socket; safe to repeat.
  void Close();
  /// While set (borrowed), another thread can cut the connect and every wait short through
  /// cancel; null stops that.
  void SetCancel(TConnectCancel* cancel);

  /// Encodes and sends one message: one frame, or several when it is longer than a frame
  /// and the server takes that. Raises EWireProtocolError, sending nothing, for a message
  /// above the server's limit.
  void Send(const TMessage& message);
  /// Sends bytes as they are (tests use it to send broken frames).
  void SendRaw(std::string_view bytes);
  /// Reads and decodes the next message; with rowsInBlocks as DecodeReply does.
  TMessage Receive(bool rowsInBlocks = false);
  /// Reads the next message's text (its frames joined).
  std::string ReceivePayload();
  /// The same into payload, whose room is kept for the next one.
  void ReceivePayload(std::string& payload);
  /// The largest message the server takes and sends (it says so at the login); until then,
  /// and for a server that does not say, one frame.
  void SetMessageLimit(size_t bytes);
  size_t MessageLimit() const { return FMaxMessage; }
  /// Sends json values embedded in calls (the server said at the login that it reads them);
  /// until then, and for a server that does not say, as strings.
  void SetEmbeddedJSON(bool on) { FJSONForm = on ? TJSONForm::Embedded : TJSONForm::String; }
  bool EmbeddedJSON() const { return FJSONForm == TJSONForm::Embedded; }

  /// The tls-server-end-point binding of the server's certificate; empty without TLS.
  std::string ChannelBinding() const { return FTls ? FTls->ChannelBinding() : std::string(); }
  /// True when the connection runs over TLS.
  bool IsTls() const { return FTls != nullptr; }
  /// "host:port" of the last Connect.
  const std::string& PeerName() const { return FPeerName; }
  /// Longest silence of the server while a frame is awaited (every byte that arrives
  /// starts it again); zero (the default) waits for ever. On expiry the transport closes
  /// and raises EDSTransportError naming the server.
  void SetReceiveTimeout(std::chrono::milliseconds timeout) { FReceiveTimeout = timeout; }
  /// Called with every chunk of bytes just before it is written to the socket.
  void SetByteHook(std::function<void(std::string_view)> hook) { FByteHook = std::move(hook); }

 private:
  void WriteAll(std::string_view bytes);
  void WriteAll(const std::vector<std::string_view>& pieces);
  void SendFramed();
  [[noreturn]] void Fail(const std::string& message);
  std::string SilenceMessage() const;

  long ReadSome(char* buffer, size_t size, std::chrono::steady_clock::time_point deadline);
  template <typename TPayload>
  void AwaitMessage(TPayload& payload);

  int FSocket = -1;
  TConnectCancel* FCancel = nullptr;
  std::unique_ptr<TTlsClient> FTls;
  TFrameDecoder FDecoder;
  std::string FSendBuffer;
  std::vector<TOutsideText> FOutside;  // the long texts of the message being sent, left out of FSendBuffer
  std::string FHeaders;               // the frame headers of such a message
  std::string FPayload;
  std::string FPeerName;
  std::chrono::milliseconds FReceiveTimeout{0};
  std::chrono::milliseconds FSocketTimeout{0};  // the bound the plain socket applies now
  size_t FMaxMessage = kMaxFrameSize;
  TJSONForm FJSONForm = TJSONForm::String;
  std::function<void(std::string_view)> FByteHook;
  bool FGoingAway = false;
};

/// Runs the SCRAM-SHA-256 exchange on a connected transport; over TLS it is
/// SCRAM-SHA-256-PLUS bound to the server's certificate (tls-server-end-point). Raises EDSServerError with the
/// server's class and message when the server refuses (its message is "Authentication
/// failed" for a wrong user or password alike), EDSAuthenticationError when the server's
/// signature is wrong.
void Authenticate(TClientTransport& transport, const std::string& user,
                  const std::string& password);

/// Raises the error a server error message stands for (EDSServerError with its class name).
[[noreturn]] void RaiseServerError(const TErrorMsg& error);

}  // namespace ds::wire
