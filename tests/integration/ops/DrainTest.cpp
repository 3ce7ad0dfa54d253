// A drain (SIGTERM): the calls under way finish, idle sessions are told that the server goes
// away in the documented frame and a request that crossed it is still answered, /health says
// so, and a second SIGTERM ends the server at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "FaultClients.h"
#include "OperatorHttp.h"
#include "TestThread.h"
#include "WireSession.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/WireErrors.h"

namespace ds::test {
namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(DrainTest, AnIdleSessionIsToldTheServerGoesAwayAndARequestThatCrossedItIsAnswered) {
  TDsServerOptions options;
  options.ExtraArgs = {"--http", "0"};
  TDsServerProcess server(options);
  const uint16_t http = HttpPortOf(server);
  auto session = ConnectAndLogin(server.Port(), server.User(), server.Password());

  server.Signal(SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return session->HasIncoming(); })) << "no going-away frame";
  EXPECT_EQ(HttpGet(http, "/health").Status, 503);
  // Sent after the frame arrived, as a client that had not looked yet would: still answered.
  session->Send(wire::TPrepareMsg{"TDSServerMethods.GetServerDateTime"});
  const wire::TMessage reply = session->Receive();
  EXPECT_TRUE(std::holds_alternative<wire::TPreparedMsg>(reply)) << wire::MessageOpName(reply);
  EXPECT_TRUE(session->GoingAway());
  // Then, quiet, the session is closed, and with the last one the server ends.
  EXPECT_THROW(session->Receive(), EDSTransportError);
  ASSERT_TRUE(WaitFor([&] { return !server.Running(); }));
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.Output().find("drained"), std::string::npos) << server.Output();
}

TEST(DrainTest, ALongCallFinishesDuringADrainUnlessASecondSignalEndsTheServerAtOnce) {
  // The backup's call stays under way while its client takes its time over the progress
  // callback: the drain begins and the signals come in there.
  for (const bool secondSignal : {false, true}) {
    SCOPED_TRACE(secondSignal ? "two SIGTERMs" : "one SIGTERM");
    TDsServerOptions options;
    options.ExtraArgs = {"--drain-timeout", "120"};
    TDsServerProcess server(options);
    auto connection = NewConnection(server.Port(), server.User(), server.Password());
    bool endedDuringTheCall = false;
    bool failed = false;
    try {
      RunBackup(*connection, [&](int call) {
        if (call != 1) return;
        server.Signal(SIGTERM);
        ASSERT_TRUE(WaitFor([&] { return server.Output().find("draining") != std::string::npos; }));
        if (!secondSignal) {
          std::this_thread::sleep_for(std::chrono::seconds(2));  // still running, the drain waits
          EXPECT_TRUE(server.Running());
          return;
        }
        server.Signal(SIGTERM);
        endedDuringTheCall = WaitFor([&] { return !server.Running(); });
      }, "drained.db");
    } catch (const Exception&) {
      failed = true;
    }
    EXPECT_EQ(failed, secondSignal);
    if (secondSignal) EXPECT_TRUE(endedDuringTheCall) << "the second SIGTERM did not stop it";
    else EXPECT_TRUE(std::filesystem::exists(server.BackupDir() / "drained.db"));
    connection.reset();  // a client that leaves: the drain ends with it
    ASSERT_TRUE(WaitFor([&] { return !server.Running(); }));
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
}

}  // namespace
}  // namespace ds::test
