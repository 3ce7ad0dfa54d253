#pragma once
#include <asio.hpp>
#include <asio/ssl/context.hpp>

#include <cstddef>
#include <utility>

typedef struct ssl_st SSL;

namespace ds::server {

/// The outcome of one step of the TLS engine on a non-blocking socket: finished (with an
/// error or a byte count), or waiting for the socket to become readable or writable.
struct TTlsStep {
  enum EKind { Done, WantRead, WantWrite };
  EKind Kind = Done;
  asio::error_code Error;
  size_t Bytes = 0;
};

/// Server side of TLS straight on the connection's socket: the engine reads and writes the
/// socket itself, so a record costs one system call and no copy through an in-memory
/// channel, and a reply that fits the socket goes out at once. Waits for the socket go
/// through the connection's event loop; every operation runs on that loop's one thread.
/// Completion handlers get (error, bytes); an operation that finishes at once completes
/// through the loop, never inside the call.
class TTlsStream {
 public:
  TTlsStream(asio::ip::tcp::socket& socket, asio::ssl::context& context);
  ~TTlsStream();
  TTlsStream(const TTlsStream&) = delete;
  TTlsStream& operator=(const TTlsStream&) = delete;

  template <typename Handler>
  void AsyncHandshake(Handler&& handler) {
    Drive([this] { return Handshake(); }, std::forward<Handler>(handler), true);
  }
  template <typename Handler>
  void AsyncReadSome(asio::mutable_buffer into, Handler&& handler) {
    Drive([this, into] { return Read(into); }, std::forward<Handler>(handler), true);
  }
  /// Writes all of bytes; the same bytes must be offered again until it completes.
  template <typename Handler>
  void AsyncWrite(asio::const_buffer bytes, Handler&& handler) {
    Drive([this, bytes] { return Write(bytes); }, std::forward<Handler>(handler), true);
  }
  /// One write attempt now: Done (all of bytes, or an error) or a wait; after a wait the
  /// same bytes go to AsyncWrite.
  TTlsStep TryWrite(asio::const_buffer bytes) { return Write(bytes); }

 private:
  TTlsStep Handshake();
  TTlsStep Read(asio::mutable_buffer into);
  TTlsStep Write(asio::const_buffer bytes);
  TTlsStep Finish(int rc, size_t bytes);

  template <typename Op, typename Handler>
  void Drive(Op op, Handler handler, bool first) {
    const TTlsStep step = FSocket.is_open() ? op() : TTlsStep{TTlsStep::Done, asio::error::operation_aborted, 0};
    if (step.Kind == TTlsStep::Done) {
      if (!first) return handler(step.Error, step.Bytes);
      return asio::post(FSocket.get_executor(),
                        [handler = std::move(handler), step]() mutable { handler(step.Error, step.Bytes); });
    }
    FSocket.async_wait(step.Kind == TTlsStep::WantRead ? asio::socket_base::wait_read : asio::socket_base::wait_write,
                       [this, op, handler = std::move(handler)](const asio::error_code& ec) mutable {
                         if (ec) return handler(ec, size_t{0});
                         Drive(op, std::move(handler), false);
                       });
  }

  asio::ip::tcp::socket& FSocket;
  SSL* FSsl = nullptr;
};

}  // namespace ds::server
