/*
 * Runs a small HTTP server on one accepting thread and a fixed set of workers. The constructor
 * binds first, so a bad address raises there, and then starts the accepting thread. That thread
 * hands each connection to TBoundedPool; a worker wraps the socket in a TBoundedStream, lets the
 * library parse and answer one request through it, and closes it. The Stopping flag is shared by
 * the streams, and the destructor sets it before it stops the loop and joins the thread.
 */
#include "server/core/HttpEndpoint.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds::server {
namespace {

using TClock = std::chrono::steady_clock;

// A fixed number of threads and a short queue: when both are full, the accepting thread
// waits, and further clients wait in the kernel's backlog rather than in this process.
class TBoundedPool final : public httplib::TaskQueue {
 public:
  // Threads start here and wait on FWork at once; they use the members declared below, which are
  // already built when the constructor's body runs.
  TBoundedPool(size_t threads, size_t queued) : FMaxQueued(queued) {
    for (size_t i = 0; i < threads; ++i) FThreads.emplace_back([this] { Work(); });
  }
  ~TBoundedPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(FMutex);
    // With 2 threads busy and 16 connections queued, the next one blocks the accepting thread here
    // until a worker takes one from the queue. FShutdown also ends the wait, so that a full queue
    // cannot hold up a stop.
    FRoom.wait(lock, [this] { return FQueue.size() < FMaxQueued || FShutdown; });
    FQueue.push_back(std::move(fn));
    FWork.notify_one();
  }

  // May run twice, since the destructor calls it too; joinable() then skips the threads already
  // joined.
  void shutdown() override {
    {
      std::lock_guard lock(FMutex);
      FShutdown = true;
    }
    // Every worker must wake to see the flag, hence notify_all. The lock is released first,
    // because the workers need it to leave their wait.
    FWork.notify_all();
    FRoom.notify_all();
    for (auto& thread : FThreads)
      if (thread.joinable()) thread.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(FMutex);
        FWork.wait(lock, [this] { return !FQueue.empty() || FShutdown; });
        if (FQueue.empty()) return;  // shut down, and every queued connection served
        fn = std::move(FQueue.front());
        FQueue.pop_front();
      }
      // A place is free as soon as the job leaves the queue, so the accepting thread is woken
      // before the job runs, and the job runs without the lock.
      FRoom.notify_one();
      fn();
    }
  }

  const size_t FMaxQueued;
  std::mutex FMutex;
  std::condition_variable FWork, FRoom;
  std::deque<std::function<void()>> FQueue;
  std::vector<std::thread> FThreads;
  bool FShutdown = false;
};

// The socket of one request, with a deadline for the whole exchange and a budget of bytes
// read: a slow or endless request is cut off, whatever its pace.
class TBoundedStream final : public httplib::Stream {
 public:
  TBoundedStream(int socket, TClock::time_point deadline, const std::atomic<bool>& stopping)
      : FSocket(socket), FDeadline(deadline), FStopping(stopping) {}

  bool is_readable() const override { return FAt < FHave || Wait(POLLIN); }
  bool is_writable() const override { return Wait(POLLOUT); }

  // Serves bytes from FBuffer and refills it only when it is used up, since the library may read a
  // request in very small pieces. Returns 0 when the peer has closed, -1 on an error, a stop, a
  // passed deadline or a spent budget.
  ssize_t read(char* ptr, size_t size) override {
    if (FAt == FHave) {
      if (FRead >= THttpEndpoint::kMaxRequestBytes || !Wait(POLLIN)) return -1;
      // Asking for no more than the remaining budget keeps FRead from passing the limit: after
      // 8000 of 8192 bytes, at most 192 are taken.
      const size_t room = std::min(sizeof FBuffer, THttpEndpoint::kMaxRequestBytes - FRead);
      const ssize_t n = ::recv(FSocket, FBuffer, room, 0);
      if (n <= 0) return n;
      FRead += static_cast<size_t>(n);
      FAt = 0;
      FHave = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, FHave - FAt);
    std::copy(FBuffer + FAt, FBuffer + FAt + n, ptr);
    FAt += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!Wait(POLLOUT)) return -1;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the whole process.
    return ::send(FSocket, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Name(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Name(::getsockname, ip, port); }
  socket_t socket() const override { return FSocket; }

 private:
  // Waits until the socket is ready for events. False means stopping, past the deadline or a
  // failed poll; an elapsed slice or an interrupted call goes round again with the time left
  // computed anew.
  bool Wait(short events) const {
    for (;;) {
      if (FStopping) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - TClock::now()).count();
      if (left <= 0) return false;
      pollfd p{FSocket, events, 0};
      // In slices, so that a stop does not wait for the deadline.
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
      // A hang-up or error counts as ready, so that the recv or send that follows reports it at
      // once.
      if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  // Shared by both ends of the connection: get is getpeername or getsockname. On failure, ip stays
  // empty and port 0.
  template <typename TGetName>
  void Name(TGetName get, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (get(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
      ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
      ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
    }
    ip = text;
  }

  const int FSocket;
  const TClock::time_point FDeadline;
  const std::atomic<bool>& FStopping;
  char FBuffer[4096];
  size_t FAt = 0, FHave = 0, FRead = 0;
};

}  // namespace

// The library's server, each connection read through a bounded stream: one request, then
// the close.
class THttpEndpoint::TServer final : public httplib::Server {
 public:
  // Read by streams on worker threads while the destructor sets it, hence atomic.
  std::atomic<bool> Stopping{false};

 private:
  bool process_and_close_socket(socket_t socket) override {
    // The deadline is fixed once, when a worker takes the connection: time spent in the queue does
    // not count, and reading and writing share the same seconds.
    TBoundedStream stream(socket, TClock::now() + std::chrono::seconds(kRequestSeconds), Stopping);
    bool closed = false;
    const bool ok = process_request(stream, true, closed, nullptr);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return ok;
  }
};

THttpEndpoint::THttpEndpoint(const std::string& address, uint16_t port, THandlers handlers)
    : FServer(std::make_unique<TServer>()) {
  TServer& server = *FServer;
  // The library takes ownership of the pool and deletes it when its listening loop ends.
  server.new_task_queue = [] { return new TBoundedPool(kThreads, kQueued); };
  server.set_payload_max_length(kMaxRequestBytes);
  server.set_keep_alive_max_count(1);
  server.Get("/health", [health = handlers.Health](const httplib::Request&, httplib::Response& res) {
    // Without a health handler the default verdict stands, which is 200 and "ok".
    const THealth verdict = health ? health() : THealth{};
    res.status = verdict.Ok ? 200 : 503;
    res.set_content(verdict.Ok ? "ok\n" : verdict.Why + "\n", "text/plain; charset=utf-8");
  });
  server.Get("/metrics", [metrics = handlers.Metrics](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics ? metrics() : std::string(), "text/plain; version=0.0.4; charset=utf-8");
  });
  // Binding here rather than on the thread lets the caller see the failure as an exception and
  // lets Port() be right once the constructor returns.
  if (port == 0) {
    const int bound = server.bind_to_any_port(address);
    if (bound <= 0) throw Exception("Cannot listen for HTTP on " + address);
    FPort = static_cast<uint16_t>(bound);
  } else {
    if (!server.bind_to_port(address, port))
      throw Exception("Cannot listen for HTTP on " + address + ":" + std::to_string(port));
    FPort = port;
  }
  // The thread refers to the server object, so it must be joined before FServer is destroyed.
  FThread = std::thread([&server] { server.listen_after_bind(); });
}

THttpEndpoint::~THttpEndpoint() {
  // Set first, so that requests under way give up within one poll slice, about 100 ms, and the
  // workers can be joined soon.
  FServer->Stopping = true;
  // A stop before the loop began would be lost, and the loop would never end.
  const auto giveUp = TClock::now() + std::chrono::seconds(5);
  while (!FServer->is_running() && TClock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  FServer->stop();
  if (FThread.joinable()) FThread.join();
}

std::pair<std::string, uint16_t> ParseHttpAddress(const std::string& value) {
  std::string host = "127.0.0.1", port = value;
  if (!value.empty() && value.front() == '[') {
    const size_t close = value.find(']');
    if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':')
      throw EConvertError("'" + value + "' is not [ADDRESS]:PORT");
    host = value.substr(1, close - 1);
    port = value.substr(close + 2);
  } else if (const size_t colon = value.rfind(':'); colon != std::string::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  // Only numeric addresses pass, so no name is looked up; an empty host, as in ":8080", is refused
  // here too.
  unsigned char bytes[16];
  if (::inet_pton(AF_INET, host.c_str(), bytes) != 1 && ::inet_pton(AF_INET6, host.c_str(), bytes) != 1)
    throw EConvertError("'" + host + "' is not an IP address");
  // At most five digits keeps stoi from overflowing; 70000 passes that test and fails the range
  // check.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
      std::stoi(port) > 65535)
    throw EConvertError("'" + port + "' is not a port (0 to 65535)");
  return {host, static_cast<uint16_t>(std::stoi(port))};
}

}  // namespace ds::server
