// Logins on a PostgreSQL store several servers share: while the store cannot be reached a
// login is told so and not counted as a guess, and failed logins count on every server at
// once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "PostgresProcess.h"
#include "RolesTestSupport.h"
#include "WireSession.h"
#include "platform/sys/Exceptions.h"

namespace ds::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string LoginMessage(uint16_t port, const std::string& user, const std::string& password) {
  try {
    ConnectAndLogin(port, user, password);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(logged in)";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LoginAcrossServers, WhileTheStoreIsDownLoginsAreToldSoAndNotCountedAsGuesses) {
  TPostgresProcess database;  // of this test alone: it is stopped and started again
  TDsServerOptions options;
  options.StoreUri = database.CreateDatabase();
  options.ExtraArgs = {"--store-wait", "0"};  // no failover to wait for: the outage is answered at once
  TDsServerProcess server(options);
  ASSERT_EQ(LoginMessage(server.Port(), server.User(), server.Password()), "(logged in)");

  database.Stop();
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(LoginMessage(server.Port(), server.User(), i % 2 ? server.Password() : "a guess"),
              "The data server's store is not reachable; try again later");
  EXPECT_EQ(Count(server.Output(), "the store is not reachable"), 1u) << server.Output();

  database.Start();
  // The outage counted nothing: five failures are still free, the sixth is slowed down.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(LoginMessage(server.Port(), server.User(), "wrong"), "Authentication failed");
  const auto failed = AuditEntries(server, options.StoreUri, {"--user", server.User()});
  EXPECT_EQ(Matching(failed, {"\"action\":\"login\"", "\"outcome\":\"failed\""}).size(), 5u);
  EXPECT_EQ(Matching(failed, {"\"action\":\"login\"", "\"outcome\":\"throttled\""}).size(), 1u);
}

TEST(LoginAcrossServers, GuessesSpreadOverThreeServersAreSlowedFromTheSixth) {
  const std::string uri = TPostgresProcess::Shared().CreateDatabase();
  std::vector<std::unique_ptr<TDsServerProcess>> servers;
  for (int i = 0; i < 3; ++i) {
    TDsServerOptions options;
    options.StoreUri = uri;
    options.AddUser = i == 0;
    servers.push_back(std::make_unique<TDsServerProcess>(options));
  }
  std::vector<Clock::duration> took;
  for (int i = 0; i < 10; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(LoginMessage(servers[static_cast<size_t>(i % 3)]->Port(), "tester", "guess"), "Authentication failed");
    took.push_back(Clock::now() - start);
  }
  const auto entries = AuditEntries(*servers[0], uri, {"--user", "tester"});
  const auto outcomes = Matching(entries, {"\"action\":\"login\""});
  ASSERT_EQ(outcomes.size(), 10u);
  for (size_t i = 0; i < outcomes.size(); ++i)
    EXPECT_NE(outcomes[i].find(i < 5 ? "\"outcome\":\"failed\"" : "\"outcome\":\"throttled\""), std::string::npos)
        << i + 1 << ": " << outcomes[i];
  // Every server took its part, and from the sixth on each verdict came later than the plain
  // half-second wait of a failure.
  for (const auto& server : servers)
    EXPECT_GE(Matching(outcomes, {":" + std::to_string(server->Port()) + "\""}).size(), 3u);
  for (size_t i = 5; i < took.size(); ++i) EXPECT_GE(took[i], std::chrono::milliseconds(950)) << i + 1;
  EXPECT_EQ(LoginMessage(servers[1]->Port(), "tester", "tester-password"), "(logged in)");
}

}  // namespace
}  // namespace ds::test
