#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace ds::wire {

/// What a client trusts when it connects with TLS.
struct TTlsClientOptions {
  /// PEM file of the certificates to trust; empty: the system's trusted authorities.
  std::string CAFile;
  /// The name the server's certificate must carry; empty: the host connected to.
  std::string ServerName;
};

/// TLS (1.2 or later, OpenSSL) over a connected socket, client side. The handshake runs on
/// a non-blocking socket, every wait bounded by poll; afterwards the socket blocks and the
/// socket's receive bound limits each read. A failed set-up or check raises
/// EDSTlsError; a failed read or write EDSTransportError.
class TTlsClient {
 public:
  /// Runs the handshake and checks the server's certificate and name; peer is "host:port"
  /// for messages.
  TTlsClient(int socket, const TTlsClientOptions& options, const std::string& host, const std::string& peer,
             std::chrono::steady_clock::time_point deadline);
  ~TTlsClient();
  TTlsClient(const TTlsClient&) = delete;
  TTlsClient& operator=(const TTlsClient&) = delete;

  /// Reads what is there (waiting at most timeoutMs, -1 for ever): the byte count, 0 when
  /// the server closed, -1 on time-out.
  long ReadSome(char* buffer, size_t size, int timeoutMs);
  /// Writes every byte.
  void Write(std::string_view bytes);
  /// Sends the closing alert without waiting for an answer.
  void Shutdown();
  /// The server certificate's tls-server-end-point binding.
  const std::string& ChannelBinding() const { return FChannelBinding; }

 private:
  bool Wait(int error, int timeoutMs);
  void SetReadBound(int timeoutMs);
  [[noreturn]] void Fail(const std::string& what);

  int FSocket;
  int FReadBound = 0;  // the socket's receive bound in ms; 0: none
  std::string FPeer;
  struct TFreeContext { void operator()(SSL_CTX* p) const; };
  struct TFreeSsl { void operator()(SSL* p) const; };
  // Owned here so that a handshake that fails in the constructor frees them too.
  std::unique_ptr<SSL_CTX, TFreeContext> FContextOwner;
  std::unique_ptr<SSL, TFreeSsl> FSslOwner;
  SSL_CTX* FContext = nullptr;
  SSL* FSsl = nullptr;
  std::string FChannelBinding;
};

}  // namespace ds::wire
