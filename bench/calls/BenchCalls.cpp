// Server-call benchmark: the round trip of GetServerDateTime on an open connection next to a
// bare loopback TCP ping-pong of the same frame sizes, pinned to one core and not pinned; the
// same call over TLS next to plain TCP; then calls per second with 1, 16 and 64 concurrent
// clients. Each measurement runs for a bounded
// time, so the whole run takes a few seconds.
//   bench_calls [seconds-per-measurement] [-- dsserver arguments...]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbx/SQLConnection.h"
#include "platform/wire/MessageCodec.h"
#include "proxy/DSClientProxy.h"
#include "support/DsServerProcess.h"
#include "support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
double gSeconds = 0.3;
// Latencies are taken as the best of a few alternating runs: the machine's other load only
// ever adds time.
constexpr int kRepeats = 3;
std::vector<std::string> gServerArgs;

ds::test::TDsServerOptions ServerOptions() {
  ds::test::TDsServerOptions options;
  options.ExtraArgs = gServerArgs;
  return options;
}

void SetAffinity(bool pinned) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (pinned) {
    CPU_SET(0, &set);
  } else {
    for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &set);
  }
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

// The frame sizes of one call after prepare: the execute request and its result.
std::pair<size_t, size_t> CallFrameSizes() {
  using namespace ds::wire;
  std::string request, reply;
  EncodeMessageFrame(TExecuteMsg{3, {}}, request);
  TResultMsg result;
  result.Command = 3;
  result.Values.push_back(TOrdinalValue{0, TWireValue::DateTime(46376.4376736111)});
  EncodeMessageFrame(result, reply);
  return {request.size(), reply.size()};
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    data += n;
    size -= static_cast<size_t>(n);
  }
}

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A forked echo process: reads a request of requestSize bytes, answers replySize bytes, as a
// frame-at-a-time server would (header first, then the payload).
struct TPingPongServer {
  pid_t Pid = -1;
  uint16_t Port = 0;

  TPingPongServer(size_t requestSize, size_t replySize) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0)
      throw std::runtime_error("cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    Port = ntohs(addr.sin_port);
    Pid = ::fork();
    if (Pid == 0) {
      int fd = ::accept(listener, nullptr, nullptr);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::vector<char> in(requestSize), out(replySize, 'x');
      while (ReadAll(fd, in.data(), 4) && ReadAll(fd, in.data() + 4, requestSize - 4))
        WriteAll(fd, out.data(), out.size());
      ::_exit(0);
    }
    ::close(listener);
  }
  ~TPingPongServer() {
    if (Pid > 0) ::waitpid(Pid, nullptr, 0);
  }
};

// Microseconds per bare round trip.
double PingPong(size_t requestSize, size_t replySize) {
  TPingPongServer server(requestSize, replySize);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(server.Port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<char> request(requestSize, 'r'), reply(replySize);
  auto round = [&] {
    WriteAll(fd, request.data(), request.size());
    ReadAll(fd, reply.data(), 4);
    ReadAll(fd, reply.data() + 4, replySize - 4);
  };
  for (int i = 0; i < 200; ++i) round();
  long count = 0;
  const auto start = Clock::now();
  const auto stop = start + std::chrono::duration<double>(gSeconds);
  while (Clock::now() < stop) {
    for (int i = 0; i < 100; ++i) round();
    count += 100;
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
  ::close(fd);
  return us;
}

std::unique_ptr<ds::TSQLConnection> Connect(const ds::test::TDsServerProcess& server,
                                            const std::string& trustedCert = {}) {
  auto connection = std::make_unique<ds::TSQLConnection>();
  if (!trustedCert.empty()) {
    connection->Params().SetValue("CommunicationProtocol", "tls");
    connection->Params().SetValue("TLSCAFile", trustedCert);
  }
  connection->Params().SetValue("HostName", "127.0.0.1");
  connection->Params().SetValue("Port", std::to_string(server.Port()));
  connection->Params().SetValue("DSAuthenticationUser", server.User());
  connection->Params().SetValue("DSAuthenticationPassword", server.Password());
  connection->Open();
  return connection;
}

// Microseconds per GetServerDateTime call on one prepared proxy.
double ServerCall(const ds::test::TDsServerProcess& server, const std::string& trustedCert = {}) {
  auto connection = Connect(server, trustedCert);
  ds::TDSServerMethodsClient proxy(connection->DBXConnection());
  for (int i = 0; i < 200; ++i) proxy.GetServerDateTime();
  long count = 0;
  const auto start = Clock::now();
  const auto stop = start + std::chrono::duration<double>(gSeconds);
  while (Clock::now() < stop) {
    for (int i = 0; i < 100; ++i) proxy.GetServerDateTime();
    count += 100;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

// Calls per second of `clients` threads, each on its own connection.
double Throughput(const ds::test::TDsServerProcess& server, int clients) {
  std::vector<std::unique_ptr<ds::TSQLConnection>> connections;
  for (int i = 0; i < clients; ++i) connections.push_back(Connect(server));
  std::atomic<bool> go{false}, done{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      ds::TDSServerMethodsClient proxy(connections[static_cast<size_t>(i)]->DBXConnection());
      proxy.GetServerDateTime();
      while (!go) std::this_thread::yield();
      long mine = 0;
      while (!done) {
        proxy.GetServerDateTime();
        ++mine;
      }
      calls += mine;
    });
  }
  const auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(gSeconds));
  done = true;
  for (auto& t : threads) t.join();
  return calls / std::chrono::duration<double>(Clock::now() - start).count();
}

// Microseconds the client spends per call on its own: encoding the request frame and decoding
// the result, without the network (shows how much of a round trip is this side's).
double ClientCodec() {
  using namespace ds::wire;
  TResultMsg result;
  result.Command = 3;
  result.Values.push_back(TOrdinalValue{0, TWireValue::DateTime(46376.4376736111)});
  std::string replyFrame;
  EncodeMessage(result, replyFrame);
  std::string request;
  long count = 0;
  const auto start = Clock::now();
  const auto stop = start + std::chrono::duration<double>(gSeconds / 2);
  while (Clock::now() < stop) {
    for (int i = 0; i < 100; ++i) {
      request.clear();
      EncodeMessageFrame(TExecuteMsg{3, {}}, request);
      TMessage decoded = DecodeMessage(replyFrame);
      if (decoded.index() == 0) std::abort();
    }
    count += 100;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

void Compare(const char* label, bool pinned, size_t requestSize, size_t replySize) {
  SetAffinity(pinned);
  // The server inherits the affinity it is started with.
  ds::test::TDsServerProcess server(ServerOptions());
  double bare = 1e9, call = 1e9;
  for (int i = 0; i < kRepeats; ++i) {
    bare = std::min(bare, PingPong(requestSize, replySize));
    call = std::min(call, ServerCall(server));
  }
  std::printf("%-10s GetServerDateTime %7.1f us   bare ping-pong %7.1f us   ratio %.2fx (target <= 1.20x)\n", label,
              call, bare, call / bare);
  // Read by bench/run-all.sh; the target holds for the pinned case.
  if (pinned) std::printf("RESULT call_vs_pinned_ping_pong %.3f <= 1.20\n", call / bare);
  else std::printf("RESULT call_vs_unpinned_ping_pong %.3f info 0\n", call / bare);
}

// The same call over TLS (a self-signed pair from `dsserver gencert`) next to plain TCP.
void CompareTls() {
  const ds::test::TTempFolder folder("bench-calls-tls");
  const std::string cert = (folder.Path() / "server.crt").string(), key = (folder.Path() / "server.key").string();
  const auto made = ds::test::TDsServerProcess::RunOnce({"gencert", "--cert", cert, "--key", key});
  if (made.first != 0) throw std::runtime_error("gencert failed: " + made.second);
  {
    ds::test::TDsServerOptions options = ServerOptions();
    ds::test::TDsServerProcess plainServer(options);
    options.ExtraArgs.insert(options.ExtraArgs.end(), {"--tls-cert", cert, "--tls-key", key});
    ds::test::TDsServerProcess tlsServer(options);
    double plain = 1e9, tls = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
      plain = std::min(plain, ServerCall(plainServer));
      tls = std::min(tls, ServerCall(tlsServer, cert));
    }
    std::printf("TLS        GetServerDateTime %7.1f us   plain TCP call %7.1f us   ratio %.2fx (target <= 1.30x)\n",
                tls, plain, tls / plain);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      gServerArgs.assign(argv + i + 1, argv + argc);
      break;
    }
    gSeconds = std::max(0.1, std::atof(argv[i]));
  }
  try {
    const auto [requestSize, replySize] = CallFrameSizes();
    std::printf("frames: request %zu bytes, reply %zu bytes; %.1f s per measurement\n", requestSize, replySize,
                gSeconds);
    std::printf("client codec per call (no network): %.2f us\n", ClientCodec());
    Compare("pinned", true, requestSize, replySize);
    Compare("unpinned", false, requestSize, replySize);
    SetAffinity(false);
    CompareTls();
    ds::test::TDsServerProcess server(ServerOptions());
    const double single = Throughput(server, 1);
    for (int clients : {1, 16, 64}) {
      const double rate = clients == 1 ? single : Throughput(server, clients);
      std::printf("%2d client(s): %9.0f calls/s   %.2fx one client\n", clients, rate, rate / single);
      if (clients > 1) std::printf("RESULT calls_%d_clients_vs_one %.3f info 0\n", clients, rate / single);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_calls: %s\n", e.what());
    return 1;
  }
  return 0;
}
