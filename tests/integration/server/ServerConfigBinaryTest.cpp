// The dsserver binary with a configuration file, its start-up errors, --help and --version.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "DsServerProcess.h"
#include "RefusingPort.h"
#include "ServerTestClient.h"
#include "TempFolder.h"
#include "WireSession.h"
#include "platform/sys/Version.h"
#include "platform/wire/MessageCodec.h"

using namespace ds;
using namespace ds::wire;
using namespace ds::test;

namespace {

TEST(ServerConfigBinary, ServesWithTheFileAndKeepsItsFilesToItsUser) {
  // Declared before the server process, so it is destroyed after it.
  const TTempFolder folder;
  const std::string config = (folder.Path() / "dsserver-good.conf").string();
  // The test's own --db and --port override these; verbose comes from the file alone.
  std::ofstream(config) << "db = /nonexistent/store.db\nport = 1\nverbose = true\n";
  TDsServerOptions options;
  options.ExtraArgs = {"--config", config};
  TDsServerProcess server(options);
  {
    auto t = ConnectAndLogin(server.Port(), server.User(), server.Password());
    // No command was prepared in this session, yet closing number 1 is answered with OK.
    t->Send(TCloseCommandMsg{1});
    EXPECT_TRUE(std::holds_alternative<TOkMsg>(t->Receive()));
  }
  EXPECT_NE(server.Output().find("tester"), std::string::npos) << "verbose logs the session:\n" << server.Output();
  struct stat st {};
  ASSERT_EQ(::stat(server.DatabasePath().c_str(), &st), 0);
  // The octal mask covers the permission bits of group and others: mode 0600 gives 0, while 0640
  // would give 040 and fail.
  EXPECT_EQ(st.st_mode & 077, 0u) << "the store holds verifiers: no access for group or others";
}

TEST(ServerConfigBinary, BadFileStopsTheStartWithItsLine) {
  const TTempFolder folder;
  const std::string config = (folder.Path() / "dsserver-bad.conf").string();
  std::ofstream(config) << "db = s.db\nthreads = many\n";
  const auto [status, output] = TDsServerProcess::RunOnce({"--config", config});
  EXPECT_EQ(status, 2);
  // The message and where to look, not the whole usage burying it.
  EXPECT_EQ(output, "dsserver: " + config + ":2: threads: 'many' is not a valid integer value\n"
                    "See \"dsserver --help\" for the options.\n");
}

// The service's unit restarts the server after a failure, except on status 2: a setting to
// mend fails the same way every time, a store not up yet may be there on the next start.
TEST(ServerConfigBinary, SettingsToMendEndWith2AndAStoreNotThereWith75) {
  const TTempFolder folder;
  const std::string db = (folder.Path() / "store.db").string(), password = (folder.Path() / "pw").string();
  std::ofstream(password) << "pw\n";
  ASSERT_EQ(TDsServerProcess::RunOnce({"useradd", "--db", db, "--user", "u", "--password-file", password}).first, 0);
  const std::string missing = (folder.Path() / "missing.pem").string();
  const TRefusingPort refusing;
  const std::string closedStore = "postgresql://dsserver@127.0.0.1:" + std::to_string(refusing.Port()) + "/dsclient";
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Message;
  };
  const TCase cases[] = {
      {{"--db", db, "--port", "0", "--tls-cert", missing, "--tls-key", missing}, 2,
       "Cannot use the TLS certificate " + missing},
      {{"--store", "postgresql://127.0.0.1/dsclient?no_such_setting=1"}, 2, "The store URI is not valid"},
      {{"--store", closedStore + "?passfile=" + missing}, 2, "The store URI's passfile " + missing + " cannot be read"},
      {{"--store", closedStore + "?sslmode=verify-full&sslrootcert=" + missing}, 2,
       "The store URI's sslrootcert " + missing + " cannot be read"},
      {{"--store", closedStore + "?sslmode=verify-ca"}, 2, "names no sslrootcert, and " + missing + " cannot be read"},
      {{"useradd", "--db", db, "--user", "v", "--password-file", missing}, 2, "Cannot read the password file"},
      {{"--store", closedStore, "--store-wait", "1"}, 75, "Cannot connect to the PostgreSQL store"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    // libpq's default authority, for the case that names none.
    const auto [status, output] = TDsServerProcess::RunOnce(c.Args, "", {{"PGSSLROOTCERT", missing}});
    EXPECT_EQ(status, c.Status) << output;
    EXPECT_NE(output.find(c.Message), std::string::npos) << output;
  }
}

// Root adding a user to the service's store would leave files the service cannot open.
TEST(ServerConfigBinary, RootIsSentToTheOwnerOfTheStoresFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const TTempFolder owned("dsserver-owned");
  const std::filesystem::path& folder = owned.Path();
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  const std::string password = (folder / "pw").string();
  std::ofstream(password) << "pw\n";
  const auto [status, output] = TDsServerProcess::RunOnce(
      {"useradd", "--db", (folder / "store.db").string(), "--user", "u", "--password-file", password});
  EXPECT_EQ(status, 2) << "a setting to mend";
  EXPECT_NE(output.find("The store's folder " + folder.string() + " belongs to "), std::string::npos) << output;
  EXPECT_FALSE(std::filesystem::exists(folder / "store.db")) << "nothing written as root";
}

TEST(ServerConfigBinary, HelpAndVersion) {
  const auto [helpStatus, help] = TDsServerProcess::RunOnce({"--help"});
  EXPECT_EQ(helpStatus, 0);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(help.rfind("usage: dsserver", 0), 0u) << help;
  const auto [versionStatus, version] = TDsServerProcess::RunOnce({"--version"});
  EXPECT_EQ(versionStatus, 0);
  EXPECT_EQ(version, std::string("dsserver ") + DsVersion() + "\n");
}

}  // namespace
