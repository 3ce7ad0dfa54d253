// The real server against password guessing and prying: guesses are throttled and their
// log lines few, client text cannot forge log lines, unknown users look the same across
// restarts, its files are its own, and it gives root up once bound.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "FaultClients.h"
#include "RawSocket.h"
#include "ServerProbe.h"
#include "TempFolder.h"
#include "platform/wire/Frame.h"
#include "platform/wire/Scram.h"

namespace ds::test {
namespace {

namespace fs = std::filesystem;
using namespace ds::wire;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Adds a user to the database at db with the useradd command.
void AddUser(const fs::path& db, const std::string& user, const std::string& password) {
  const fs::path file = db.parent_path() / "password.txt";
  std::ofstream(file) << password;
  const auto [status, output] =
      TDsServerProcess::RunOnce({"useradd", "--db", db.string(), "--user", user, "--role", "admin", "--password-file", file.string()});
  fs::remove(file);
  if (status != 0) throw std::runtime_error("useradd failed: " + output);
}

// A server on an existing database.
std::unique_ptr<TDsServerProcess> ServeDatabase(const fs::path& db, std::vector<std::string> more = {}) {
  TDsServerOptions options;
  options.AddUser = false;
  options.ExtraArgs = {"--db", db.string()};
  options.ExtraArgs.insert(options.ExtraArgs.end(), more.begin(), more.end());
  return std::make_unique<TDsServerProcess>(options);
}

// True when the login from that source address succeeds.
bool TryLogin(uint16_t port, const std::string& source, const std::string& user, const std::string& password) {
  TRawSocket s(port, source);
  TScramClient scram(user, password);
  s.Send(TAuthStartMsg{scram.ClientFirst()});
  s.Send(TAuthFinishMsg{scram.ClientFinal(std::get<TAuthChallengeMsg>(s.Receive()).Scram)});
  return std::holds_alternative<TAuthDoneMsg>(s.Receive(30s));
}

std::string SaltOf(uint16_t port, const std::string& user) {
  TRawSocket s(port);
  TScramClient scram(user, "any");
  s.Send(TAuthStartMsg{scram.ClientFirst()});
  const std::string challenge = std::get<TAuthChallengeMsg>(s.Receive()).Scram;
  const size_t at = challenge.find(",s=");
  return challenge.substr(at + 3, challenge.find(',', at + 3) - at - 3);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Hardening, GuessesFromOneAddressAreThrottledAndLoggedSparinglyWhileTheRealUserGetsIn) {
  TDsServerProcess server;
  const auto wrong = [&] { return TryLogin(server.Port(), "127.0.0.2", server.User(), "guess"); };
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(wrong());
  // Now the address is known for guessing: parallel guesses get their verdicts one by one.
  const auto start = Clock::now();
  std::vector<std::future<bool>> guesses;
  for (int i = 0; i < 4; ++i) guesses.push_back(std::async(std::launch::async, wrong));
  for (auto& g : guesses) EXPECT_FALSE(g.get());
  EXPECT_GE(Clock::now() - start, 2500ms) << "four guesses from one address were answered at once";

  // The user's own good login, from elsewhere, is not held back by the guesses at the name.
  const auto good = Clock::now();
  EXPECT_TRUE(TryLogin(server.Port(), "127.0.0.1", server.User(), server.Password()));
  EXPECT_LT(Clock::now() - good, 2s);

  const std::string log = server.Output();
  EXPECT_LE(Count(log, "failed login"), 5u) << log;
  EXPECT_EQ(Count(log, "Authentication failed"), 0u) << "one line per failure is enough: " << log;
}

TEST(Hardening, BehindAProxyLoginsFromOneAddressDoNotWaitOnEachOtherWhileUserNamesStayThrottled) {
  TDsServerOptions options;
  options.ExtraArgs = {"--throttle-addresses", "no"};
  TDsServerProcess server(options);
  // Everyone comes from the proxy's address, and some mistype.
  for (int i = 0; i < 6; ++i) ASSERT_FALSE(TryLogin(server.Port(), "127.0.0.2", "typo" + std::to_string(i), "x"));
  const auto start = Clock::now();
  std::vector<std::future<bool>> logins;
  for (int i = 0; i < 8; ++i)
    logins.push_back(std::async(std::launch::async, [&] {
      return TryLogin(server.Port(), "127.0.0.2", server.User(), server.Password());
    }));
  for (auto& l : logins) EXPECT_TRUE(l.get());
  // Throttled by address these eight verdicts would come a second apart.
  EXPECT_LT(Clock::now() - start, 6s) << "good logins from the proxy's address waited on each other";

  // Guesses at one name are still answered later and later.
  for (int i = 0; i < 6; ++i) ASSERT_FALSE(TryLogin(server.Port(), "127.0.0.2", server.User(), "guess"));
  const auto guess = Clock::now();
  EXPECT_FALSE(TryLogin(server.Port(), "127.0.0.2", server.User(), "guess"));
  EXPECT_GE(Clock::now() - guess, 1500ms) << "the seventh guess at one name was not held back";
}

TEST(Hardening, ClientTextIsEscapedInTheLog) {
  TDsServerProcess server;
  {
    TRawSocket s(server.Port());
    std::string frame;
    AppendFrame(frame, R"({"op":"x\ny\u001b[2Jz"})");
    s.SendBytes(frame);
    EXPECT_TRUE(s.WaitClosed(10s));
  }
  const std::string log = server.Output();
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << "an escape character reached the log";
  EXPECT_NE(log.find(R"(x\ny\x1b[2Jz)"), std::string::npos) << log;
}

TEST(Hardening, AnUnknownUsersSaltIsTheSameAfterARestart) {
  TTempFolder folder{"ds-hardening"};
  const fs::path db = folder.Path() / "ds.db";
  AddUser(db, "known", "known-password");
  std::string unknown, known;
  {
    auto server = ServeDatabase(db);
    unknown = SaltOf(server->Port(), "nobody-here");
    known = SaltOf(server->Port(), "known");
    EXPECT_EQ(SaltOf(server->Port(), "nobody-here"), unknown);
    EXPECT_NE(SaltOf(server->Port(), "nobody-else"), unknown);
  }
  auto again = ServeDatabase(db);
  EXPECT_EQ(SaltOf(again->Port(), "known"), known);
  EXPECT_EQ(SaltOf(again->Port(), "nobody-here"), unknown) << "a restart tells unknown users from known ones";
}

// Sets the umask for the processes started while it lives.
class TUmask {
 public:
  explicit TUmask(mode_t mask) : FOld(::umask(mask)) {}
  ~TUmask() { ::umask(FOld); }

 private:
  mode_t FOld;
};

mode_t Mode(const fs::path& p) {
  struct stat s {};
  if (::stat(p.c_str(), &s) != 0) return 07777;
  return s.st_mode & 07777;
}

TEST(Hardening, StoreJournalAndBackupsArePrivateWhateverTheUmaskAndStalePartsGoAtStart) {
  TTempFolder folder{"ds-hardening"};
  const fs::path db = folder.Path() / "ds.db";
  const fs::path backups = folder.Path() / "backups";
  {
    TUmask open(0);
    AddUser(db, "u", "u-password");
    auto server = ServeDatabase(db, {"--backup-dir", backups.string()});
    auto connection = NewConnection(server->Port(), "u", "u-password");
    RunBackup(*connection, [](int) {}, "full.db");
    for (const fs::path& file : {db, fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm"), backups / "full.db"}) {
      SCOPED_TRACE(file.string());
      EXPECT_EQ(Mode(file), 0600);
    }
    EXPECT_EQ(Mode(backups), 0700);
  }
  // Pieces of a backup whose writer crashed, next to a finished one that stays.
  const fs::path stale = backups / ".~lost.db.2147483647-1.part";
  std::ofstream(stale) << "half";
  std::ofstream(stale.string() + "-journal") << "half";
  auto server = ServeDatabase(db, {"--backup-dir", backups.string()});
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale.string() + "-journal"));
  EXPECT_TRUE(fs::exists(backups / "full.db"));
}

TEST(Hardening, StartedAsRootTheServerRunsAsTheConfiguredUserOnceBound) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  TTempFolder folder{"ds-hardening"};
  const fs::path db = folder.Path() / "ds.db";
  AddUser(db, "u", "u-password");  // made by root
  // The operator gives the service its data folder; the server takes its files over.
  ASSERT_EQ(::chown(folder.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  auto server = ServeDatabase(db, {"--backup-dir", (folder.Path() / "backups").string(), "--run-as", "nobody"});
  const pid_t pid = ServerPid(db);
  ASSERT_GT(pid, 0);
  auto uidLine = [&] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, uid;
    while (std::getline(status, line))
      if (line.rfind("Uid:", 0) == 0) uid = line;
    return uid;
  };
  // The port is announced once bound, a moment before the ids change (and before any client
  // is served): on a busy machine that moment can be seen.
  const std::string id = std::to_string(nobody->pw_uid);
  const std::string wanted = "Uid:\t" + id + "\t" + id + "\t" + id + "\t" + id;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (uidLine() != wanted && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(uidLine(), wanted) << "real, effective, saved and file ids";
  // It still writes its store and its backups.
  TJobsClient client(server->Port(), "u", "u-password");
  client.Jobs.Open();
  client.Set(2, "JOBNAME", "as nobody");
  EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);
  EXPECT_NO_THROW(RunBackup(*client.Connection, [](int) {}, "nobody.db"));
  // And it can still say which users' standings it holds, for user commands to wait on: the
  // folder it writes that to is its own.
  struct stat held {};
  ASSERT_EQ(::stat((db.string() + "-standings").c_str(), &held), 0);
  EXPECT_EQ(held.st_uid, nobody->pw_uid);
}

}  // namespace
}  // namespace ds::test
