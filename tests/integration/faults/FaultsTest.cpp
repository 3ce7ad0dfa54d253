// Faults against the real server: a server that dies mid-call, links cut during an apply
// or a backup, a client that never reads, a store that cannot be written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "WaitFor.h"
#include "DeafClient.h"
#include "FaultClients.h"
#include "LoopbackProxy.h"
#include "ServerProbe.h"
#include "platform/db/DSProviderConnection.h"
#include "platform/db/Params.h"
#include "platform/db/ReconcileError.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/MessageCodec.h"
#include "proxy/DSClientProxy.h"
#include "server/store/BenchTable.h"
#include "server/store/SqliteStore.h"

namespace ds::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls until done() holds or the deadline passes; returns the last answer.

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(dir, ignored)) names.push_back(e.path().filename().string());
  return names;
}

TEST(Faults, ServerKilledMidCallRaisesPromptlyAndTheNextOpenWorksOnceItIsBack) {
  auto first = std::make_unique<TDsServerProcess>();
  TLoopbackProxy proxy(first->Port());
  auto connection = NewConnection(proxy.Port(), first->User(), first->Password());
  connection->Open();

  // The backup's first progress message is the moment the call is surely in flight.
  const auto start = Clock::now();
  std::string message;
  try {
    RunBackup(*connection, [&](int call) { if (call == 1) first->Kill(); }, "killed.db");
    ADD_FAILURE() << "the call ended normally although its server was killed";
  } catch (const Exception& e) {
    message = e.Message();
  }
  // Well below the connection's 30 s reply time-out, which is not what must notice the loss.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "the failure must not wait for a long time-out";
  EXPECT_NE(message.find("cannot be reached"), std::string::npos) << "says what broke: " << message;

  TDsServerProcess second;
  proxy.SetTarget(second.Port());
  connection->Close();
  connection->Open();
  TDSServerMethodsClient methods(connection->DBXConnection());
  EXPECT_NO_THROW(methods.GetServerDateTime());
}

// Known defect, enable once fixed: after the link breaks, the connection component still
// counts as connected, so Open does nothing and every later call (a provider connection's
// too) raises "The connection is closed" until someone calls Close first.
TEST(Faults, AfterABrokenLinkOpenAndTheNextApplyReconnectByThemselves) {
  auto first = std::make_unique<TDsServerProcess>();
  TLoopbackProxy proxy(first->Port());
  auto connection = NewConnection(proxy.Port(), first->User(), first->Password());
  connection->Open();
  EXPECT_THROW(RunBackup(*connection, [&](int call) { if (call == 1) first->Kill(); }, "killed.db"), Exception);
  TDsServerProcess second;
  proxy.SetTarget(second.Port());
  connection->Open();
  TDSServerMethodsClient methods(connection->DBXConnection());
  EXPECT_NO_THROW(methods.GetServerDateTime());

  TJobsClient client(proxy.Port(), second.User(), second.Password());
  client.Jobs.Open();
  client.Set(3, "JOBNAME", "after the cut");
  proxy.CutAfterClientBytes(0);
  EXPECT_THROW(client.Jobs.ApplyUpdates(-1), Exception);
  proxy.CutAfterClientBytes(-1);
  EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);
}

TEST(Faults, LinkCutDuringApplyLeavesServerDataAndChangeLogAsTheyWereAndTheNextApplySucceeds) {
  TDsServerProcess server;
  TLoopbackProxy proxy(server.Port());
  const std::string before = ServerJobField(server.Port(), server, 3, "JOBNAME");
  // Client bytes let through once the apply starts: none; part of the first frame's
  // header; part of the prepare; part of the execute that carries the delta.
  for (int64_t cut : {0, 2, 30, 120}) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    TJobsClient client(proxy.Port(), server.User(), server.Password());
    client.Jobs.Open();
    const std::string mine = "cut at " + std::to_string(cut);
    client.Set(3, "JOBNAME", mine);
    proxy.CutAfterClientBytes(cut);
    EXPECT_THROW(client.Jobs.ApplyUpdates(-1), Exception);
    proxy.CutAfterClientBytes(-1);

    EXPECT_EQ(client.Jobs.ChangeCount(), 1);
    client.GoTo(3);
    EXPECT_EQ(client.Jobs.FieldByName("JOBNAME")->AsString(), mine);
    EXPECT_EQ(ServerJobField(server.Port(), server, 3, "JOBNAME"), before);

    client.Connection->Close();
    EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);
    EXPECT_EQ(client.Jobs.ChangeCount(), 0);
    EXPECT_EQ(ServerJobField(server.Port(), server, 3, "JOBNAME"), mine);
    // Back as it was, so the next round's unchanged value is the first one again.
    client.Set(3, "JOBNAME", before);
    ASSERT_EQ(client.Jobs.ApplyUpdates(-1), 0);
  }
}

TEST(Faults, LinkCutDuringBackupRemovesThePartialFileAndTheServerKeepsServing) {
  TDsServerProcess server;
  TLoopbackProxy proxy(server.Port());
  auto connection = NewConnection(proxy.Port(), server.User(), server.Password());
  connection->Open();
  EXPECT_THROW(RunBackup(*connection, [&](int call) { if (call == 1) proxy.CutAll(); }, "cut.db"), Exception);

  EXPECT_TRUE(WaitFor([&] { return FilesIn(server.BackupDir()).empty(); }))
      << "left in the backup folder: " << testing::PrintToString(FilesIn(server.BackupDir()));
  auto direct = NewConnection(server.Port(), server.User(), server.Password());
  EXPECT_NO_THROW(RunBackup(*direct, [](int) {}, "after.db"));
  EXPECT_EQ(FilesIn(server.BackupDir()), std::vector<std::string>{"after.db"});
}

TEST(Faults, LinkCutWhileRowsStreamGivesEveryRowReceivedInOrderThenSaysTheServerCannotBeReached) {
  constexpr int kRows = 5000;  // five chunks: the cut comes while later ones are on their way
  TDsServerProcess server;
  {
    server::TSqliteStore store(server.DatabasePath());
    server::GenerateBigTable(store, kRows);
  }
  TLoopbackProxy proxy(server.Port());
  auto connection = NewConnection(proxy.Port(), server.User(), server.Password());
  connection->Open();
  TDSProviderConnection provider;
  provider.SetServerClassName("TDMMainServerModule");
  provider.SetSQLConnection(connection.get());
  auto packet = provider.AS_GetRecords("DSPBench", -1, 0, TParams(), 0);
  int read = 0;
  std::string message;
  try {
    while (packet->Next()) {
      ASSERT_EQ(packet->GetInt32(0), ++read) << "rows in order, none lost or repeated";
      if (read == 1500) proxy.CutAll();  // the second chunk is being read, the next ones travel
    }
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_NE(message.find("cannot be reached"), std::string::npos) << "after " << read << " rows: " << message;
  EXPECT_GE(read, 2000) << "the rows of the chunk at hand are read before the failure";
  EXPECT_LT(read, kRows);
  packet.reset();
  connection->Open();
  TDSServerMethodsClient methods(connection->DBXConnection());
  EXPECT_NO_THROW(methods.GetServerDateTime()) << "the connection opens again";
}

TEST(Faults, ClientThatStopsReadingIsDroppedBeforeTheServerGrowsWithoutBound) {
  TDsServerOptions options;
  // Under AddressSanitizer freed memory stays resident in its quarantine (256 MiB by
  // default); keep that small so the server's own growth shows.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.Env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                             "quarantine_size_mb=16"});
  TDsServerProcess server(options);
  const pid_t pid = ServerPid(server);
  ASSERT_GT(pid, 0);
  TDeafClient deaf(server.Port(), server.User(), server.Password());
  deaf.Send(wire::TPrepareMsg{"TDepartment.GetDepartmentsOrderBy"});
  const int64_t command = std::get<wire::TPreparedMsg>(deaf.Receive()).Command;
  const int64_t baseline = ResidentKiB(pid);

  std::string batch;
  for (int i = 0; i < 1000; ++i) wire::EncodeMessageFrame(wire::TExecuteMsg{command, {}}, batch);
  bool dropped = false;
  int64_t peak = baseline;
  size_t sentBytes = 0;
  // The byte count decides; the time limits only keep a hung server from hanging the test
  // (a sanitized server on a busy machine takes its time over each batch).
  const auto deadline = Clock::now() + std::chrono::seconds(240);
  while (!dropped && Clock::now() < deadline && sentBytes < 256u * 1024 * 1024) {
    dropped = !deaf.SendBytes(batch, std::chrono::seconds(120));
    sentBytes += batch.size();
    peak = std::max(peak, ResidentKiB(pid));
  }
  EXPECT_TRUE(dropped) << "still connected after " << sentBytes << " bytes of requests";
  // The queue limit is some 32 MiB; allow for the allocator's slack and the sanitizers.
  RecordProperty("growth_kib", std::to_string(peak - baseline));
  EXPECT_LT(peak - baseline, 128 * 1024) << "grew from " << baseline << " KiB to " << peak << " KiB";
  auto other = NewConnection(server.Port(), server.User(), server.Password());
  EXPECT_NO_THROW(other->Open());
}

// Makes a file impossible to write, also for root (immutable flag), until destroyed.
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(fs::path file) : FFile(std::move(file)) {
    ::chmod(FFile.c_str(), 0444);
    if (::geteuid() == 0) SetImmutable(true);
  }
  ~TReadOnlyFile() {
    if (::geteuid() == 0) SetImmutable(false);
    ::chmod(FFile.c_str(), 0644);
  }

 private:
  void SetImmutable(bool on) {
    const int fd = ::open(FFile.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) throw std::runtime_error("cannot read file flags");
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    const bool ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot set the immutable flag");
  }
  fs::path FFile;
};

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The server may refuse a store it cannot write, or serve it read-only; either way the
// failure is told in words that say why, and the file is left as it was.
TEST(Faults, ReadOnlyStoreGivesClearErrorsAndIsLeftUnchanged) {
  TDsServerProcess owner;  // makes the database and its user, then steps aside
  const fs::path db = owner.DatabasePath();
  ASSERT_EQ(owner.Stop(), 0);
  const std::string before = Contents(db);
  TDsServerOptions options;
  options.AddUser = false;
  options.User = owner.User();
  options.Password = owner.Password();
  options.ExtraArgs = {"--db", db.string()};
  {
    TReadOnlyFile readOnly(db);
    std::unique_ptr<TDsServerProcess> server;
    std::string failure;
    try {
      server = std::make_unique<TDsServerProcess>(options);
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    if (server) {
      TJobsClient client(server->Port(), server->User(), server->Password());
      ASSERT_NO_THROW(client.Jobs.Open());
      client.Set(2, "JOBNAME", "never stored");
      std::string refusal;
      client.Jobs.OnReconcileError = [&](TDataSet&, EReconcileError& e, TUpdateKind,
                                         TReconcileAction& action) {
        refusal = e.what();
        action = TReconcileAction::raCancel;
      };
      try {
        client.Jobs.ApplyUpdates(-1);
      } catch (const Exception& e) {
        refusal = e.Message();
      }
      failure = refusal;
      EXPECT_NO_THROW(ServerJobField(server->Port(), *server, 2, "JOBNAME")) << "reads still work";
      server.reset();
    }
    EXPECT_NE(failure.find("readonly"), std::string::npos) << failure;
    EXPECT_EQ(Contents(db), before) << "the database changed";
  }
  // Writable again, it serves as before.
  TDsServerProcess again(options);
  TJobsClient client(again.Port(), again.User(), again.Password());
  EXPECT_NO_THROW(client.Jobs.Open());
  EXPECT_GT(client.Jobs.RecordCount(), 0);
}

}  // namespace
}  // namespace ds::test
