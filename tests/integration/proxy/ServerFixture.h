#pragma once
// A real dsserver shared by the tests of one suite, and connections to it.
#include <gtest/gtest.h>

#include <memory>

#include "platform/dbx/SQLConnection.h"
#include "support/DsServerProcess.h"

namespace ds::test {

/// The fixed clock the shared server runs with.
inline constexpr const char* kFixedClock = "2026-12-20 10:30:15";

class TServerFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TDsServerOptions options;
    options.Env.push_back({"DSSERVER_FIXED_CLOCK", kFixedClock});
    FServer = std::make_unique<TDsServerProcess>(options);
  }
  static void TearDownTestSuite() { FServer.reset(); }

  /// A closed connection component whose parameters point at the server.
  static std::unique_ptr<TSQLConnection> NewConnection(const TDsServerProcess& server) {
    auto connection = std::make_unique<TSQLConnection>();
    connection->Params().SetValue("HostName", "127.0.0.1");
    connection->Params().SetValue("Port", std::to_string(server.Port()));
    connection->Params().SetValue("DSAuthenticationUser", server.User());
    connection->Params().SetValue("DSAuthenticationPassword", server.Password());
    return connection;
  }
  /// An open connection to the shared server.
  static std::unique_ptr<TSQLConnection> Open() {
    auto connection = NewConnection(*FServer);
    connection->Open();
    return connection;
  }

  static inline std::unique_ptr<TDsServerProcess> FServer;
};

}  // namespace ds::test
