// The server's HTTP endpoint: /health for balancers, /metrics for Prometheus (checked with
// the Prometheus project's own parser), and requests that are too large or too slow cut off.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "FaultClients.h"
#include "OperatorHttp.h"
#include "RawSocket.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

using Clock = std::chrono::steady_clock;

// Port 0 leaves the choice of a free port to the system, so tests running side by side do not
// collide; a caller learns the real one through HttpPortOf. The server is returned as a temporary,
// which C++17 builds directly in the caller's variable, without a copy or a move.
TDsServerProcess StartWithHttp() {
  TDsServerOptions options;
  options.ExtraArgs = {"--http", "0"};
  return TDsServerProcess(options);
}

// What the server sent until it closed (or the limit passed: then timedOut).
std::string ReadUntilClosed(TRawSocket& socket, std::chrono::seconds limit, bool& timedOut) {
  std::string got;
  // One deadline covers the whole read. The time left is worked out anew in each round, so a
  // server that trickles bytes cannot stretch the limit.
  const auto deadline = Clock::now() + limit;
  timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Checked before the poll, because poll takes a negative timeout as "wait without end".
    if (left <= 0) {
      timedOut = true;
      return got;
    }
    pollfd p{socket.Handle(), POLLIN, 0};
    // Both a timeout (0) and an interrupted poll (-1) go back to the top, where the deadline alone
    // decides whether to give up.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(socket.Handle(), buffer, sizeof buffer, 0);
    // 0 is an orderly close and -1 an error such as a reset, which a server that closes with
    // unread input can cause. Both count as closed, and what came before is returned.
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

// The counts are compared exactly, so the test needs a server of its own that nothing else has
// called.
TEST(OperatorEndpointTest, MetricsParseAndCountTheCallsLoginsAndChangesMade) {
  TDsServerProcess server = StartWithHttp();
  const uint16_t http = HttpPortOf(server);
  {
    // The block keeps this client logged in while the metrics are fetched: the gauge for logged-in
    // sessions has to read 1 at that moment.
    TJobsClient client(server.Port(), server.User(), server.Password());
    client.Connection->Open();
    TDSServerMethodsClient methods(client.Connection->DBXConnection());
    for (int i = 0; i < 3; ++i) methods.GetServerDateTime();
    // A call that raises is still a call: it adds 1 to the calls of ExecuteJob and 1 to its
    // errors.
    EXPECT_THROW(methods.ExecuteJob(0), Exception);  // "Job 0 does not exist"
    client.Jobs.Open();
    client.Jobs.Append();
    client.Jobs.FieldByName("JOBID")->SetAsInteger(900001);
    client.Jobs.FieldByName("JOBNAME")->SetAsString("counted");
    client.Jobs.FieldByName("DESCRIPTION")->SetAsString("made by the metrics test");
    client.Jobs.Post();
    // One appended row makes one change in one AS_ApplyUpdates call, hence 1 accepted and 0
    // refused below.
    EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);

    const THttpAnswer answer = HttpGet(http, "/metrics");
    ASSERT_EQ(answer.Status, 200);
    // Lookups use at(), which throws for a missing key, so counters expected to be 0 must be
    // present in the exposition too.
    const auto m = ParseMetrics(answer.Body);
    const std::string time = "{method=\"TDSServerMethods.GetServerDateTime\"}";
    const std::string job = "{method=\"TDSServerMethods.ExecuteJob\"}";
    EXPECT_EQ(m.at("dsserver_calls_total" + time), 3);
    EXPECT_EQ(m.at("dsserver_call_errors_total" + time), 0);
    EXPECT_EQ(m.at("dsserver_calls_total" + job), 1);
    EXPECT_EQ(m.at("dsserver_call_errors_total" + job), 1);
    EXPECT_EQ(m.at("dsserver_call_duration_seconds_count" + time), 3);
    // Histogram buckets are cumulative and +Inf takes in each observation, so it has to equal the
    // _count sample, here 3.
    EXPECT_EQ(m.at("dsserver_call_duration_seconds_bucket{le=\"+Inf\",method=\"TDSServerMethods.GetServerDateTime\"}"), 3);
    EXPECT_EQ(m.at("dsserver_calls_total{method=\"TDMMainServerModule.AS_ApplyUpdates\"}"), 1);
    EXPECT_EQ(m.at("dsserver_apply_changes_total{outcome=\"accepted\"}"), 1);
    EXPECT_EQ(m.at("dsserver_apply_changes_total{outcome=\"refused\"}"), 0);
    EXPECT_EQ(m.at("dsserver_logins_total{outcome=\"ok\"}"), 1);
    EXPECT_EQ(m.at("dsserver_sessions{state=\"logged_in\"}"), 1);
    EXPECT_GT(m.at("dsserver_received_bytes_total"), 0);
    EXPECT_GT(m.at("dsserver_sent_bytes_total"), 0);
    EXPECT_EQ(m.at("dsserver_draining"), 0);
  }
  // A wrong password counts as a failed login.
  auto wrong = NewConnection(server.Port(), server.User(), "not-the-password");
  EXPECT_THROW(wrong->Open(), Exception);
  // The earlier map was a snapshot, so the failed login shows only in a fresh fetch.
  const auto m = ParseMetrics(HttpGet(http, "/metrics").Body);
  EXPECT_EQ(m.at("dsserver_logins_total{outcome=\"failed\"}"), 1);
}

TEST(OperatorEndpointTest, HealthAnswersAndRequestsTooLargeOrTooSlowAreCutOff) {
  TDsServerProcess server = StartWithHttp();
  const uint16_t http = HttpPortOf(server);
  const THttpAnswer health = HttpGet(http, "/health");
  EXPECT_EQ(health.Status, 200);
  EXPECT_EQ(health.Body, "ok\n");
  EXPECT_EQ(HttpGet(http, "/nothing-here").Status, 404);

  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  // The cases go over a bound in total size, go over one in the number of lines, and leave out the
  // blank line that ends a head, so that the server has to stop waiting by itself.
  const TCase cases[] = {
      {"a head larger than the bound", "GET /health HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(64 * 1024, 'a') + "\r\n\r\n"},
      {"many small header lines", [] {
         // 4000 short lines come to about 43 KB, less than the 64 KB of padding in the case
         // before; here it is the number of headers that stands out.
         std::string head = "GET /health HTTP/1.1\r\n";
         for (int i = 0; i < 4000; ++i) head += "X-" + std::to_string(i) + ": y\r\n";
         return head + "\r\n";
       }()},
      {"a request that stops halfway", "GET /health HTTP/1.1\r\nHost: x\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawSocket socket(http);
    try {
      socket.SendBytes(c.Bytes);
    } catch (const std::exception&) {
      // The server may close before all of it is in: that is a cut-off too.
    }
    bool timedOut = false;
    const std::string reply = ReadUntilClosed(socket, std::chrono::seconds(20), timedOut);
    EXPECT_FALSE(timedOut) << "the connection stayed open";
    // An error status and a close without a word both pass; what may not come back is a success.
    EXPECT_EQ(reply.find(" 200 "), std::string::npos) << reply;
  }
  EXPECT_EQ(HttpGet(http, "/health").Status, 200) << "the endpoint serves on after them";
}

TEST(OperatorEndpointTest, TheEndpointIsOffUnlessAskedForAndLoopbackUnlessAnAddressIsGiven) {
  TDsServerProcess plain;
  EXPECT_EQ(plain.Output().find("health and metrics"), std::string::npos);

  // In turn: a name instead of an address, an address of three parts, a port above 65535, an IPv6
  // address without a port, and a colon with no port after it. Each has to end the program with
  // status 2.
  for (const char* bad : {"localhost:80", "1.2.3:80", "127.0.0.1:70000", "[::1]", "127.0.0.1:"}) {
    const auto [status, output] = TDsServerProcess::RunOnce({"--db", "x.db", "--http", bad});
    EXPECT_EQ(status, 2) << bad << ": " << output;
  }
  TDsServerProcess server = StartWithHttp();
  EXPECT_NE(server.Output().find("health and metrics on http://127.0.0.1:"), std::string::npos) << server.Output();
}

}  // namespace
}  // namespace ds::test
