/*
 * Runs a store backup and checks what the client is told, which file is left behind and which
 * names are refused. One route goes through the registered method with the server's own step size,
 * the other builds the batch object directly with a step of 64, so that even a modest store gives
 * several progress messages. A recording channel stands in for the client on both routes: it keeps
 * each message and can throw on a chosen call. The tests then compare these messages with the
 * content of the backup folder.
 */
#include "server/classes/BackupFileName.h"
#include "server/classes/ServerBatch.h"
#include "server/store/BenchTable.h"
#include "server/store/SqliteStore.h"
#include "ServerClassesFixture.h"

using namespace ds;
using namespace ds::server;
using wire::TWireValue;

namespace {

/// The client's side of the backup's callbacks: records each message, and can answer
/// with an error or lose the connection at a given call.
class TRecordingChannel : public ICallbackChannel, public TServerCallback {
 public:
  // Forwards with ordinal 0, so both entry points count and record in the same list and obey the
  // same failure settings.
  TJSONValuePtr Invoke(const TJSONValue& arg, wire::TCallbackKind kind) override { return Call(0, arg, kind); }
  TJSONValuePtr Call(int ordinal, const TJSONValue& arg, wire::TCallbackKind) override {
    EXPECT_EQ(ordinal, 0);
    // The message is stored before any throw, so a call that fails still counts. With LoseAt = 2
    // the list ends with two messages.
    Messages.push_back(arg.Clone());
    const int n = static_cast<int>(Messages.size());
    // Counting starts at 1, so a setting left at 0 never matches. ErrorsFrom needs its own test
    // for > 0, because n >= 0 would hold on every call.
    if (n == ErrorAt || (ErrorsFrom > 0 && n >= ErrorsFrom)) throw EDSCallbackError("EAbstractError", "Abstract error");
    if (n == LoseAt) throw EDSTransportError("The connection was closed");
    return std::make_unique<TJSONTrue>();
  }
  std::vector<TJSONValuePtr> Messages;
  int ErrorAt = 0, ErrorsFrom = 0, LoseAt = 0;
};

class ServerBatchTest : public server::test::ServerClassesFixture {
 protected:
  // With 30000 rows the store is large enough for a backup in steps of 64 to send at least three
  // messages.
  void SetUp() override { GenerateBigTable(Store(), 30000); }
  /// Through the registered method, with the server's step size.
  void Backup(const std::string& name, ICallbackChannel& channel) {
    Call("TDSServerBatch.StartBackup", {TWireValue::Callback(1), TWireValue::WideString(name)}, &channel);
  }
  /// Straight on the class, with small steps so there are many of them.
  void SmallStepBackup(const std::string& name, TRecordingChannel& client) {
    auto store = SharedStore();
    TDSServerBatch(store, store, FServices.BackupDir, 64).StartBackup(client, name);
  }
  // A folder that does not exist counts as empty, since directory_iterator would throw on it. The
  // order of the names is unspecified, so the tests compare with one name at most.
  std::vector<std::string> BackupFiles() {
    std::vector<std::string> names;
    if (std::filesystem::exists(FServices.BackupDir))
      for (const auto& e : std::filesystem::directory_iterator(FServices.BackupDir)) names.push_back(e.path().filename());
    return names;
  }
  std::string Text(const TJSONValue& message, const char* name) {
    const auto* value = message.As<TJSONObject>()->GetValue(name);
    return value ? value->Value() : "<none>";
  }
};

}  // namespace

TEST_F(ServerBatchTest, BackupReportsEveryStepAndCopiesTheDatabase) {
  TRecordingChannel client;
  SmallStepBackup("mybackup.bak", client);
  // Must stop the test here when it fails, because front() and back() below need a non-empty list.
  ASSERT_GE(client.Messages.size(), 3u);
  const TJSONValue& first = *client.Messages.front();
  EXPECT_EQ(first.As<TJSONObject>()->Size(), 4);
  EXPECT_EQ(Text(first, "Status"), "Copying pages");
  EXPECT_EQ(Text(first, "File"), "mybackup.bak");
  // Text() turns a number and a string into the same text, so the JSON type is checked separately.
  EXPECT_TRUE(first.As<TJSONObject>()->GetValue("PagesDone")->Is<TJSONNumber>());
  EXPECT_EQ(Text(first, "PagesDone"), "64");
  const TJSONValue& last = *client.Messages.back();
  EXPECT_EQ(Text(last, "Status"), "Backup finished");
  EXPECT_EQ(Text(last, "PagesDone"), Text(last, "PagesTotal"));

  // Opens the backup as a store in its own right, which shows that it is a usable database and not
  // just a file of the right name.
  TSqliteStore copy(FServices.BackupDir / "mybackup.bak");
  EXPECT_EQ(copy.CountRows(BenchTable()), 30000);
  EXPECT_EQ(copy.ListDepartments(TDepartmentOrder::ById), Store().ListDepartments(TDepartmentOrder::ById));

  TRecordingChannel registered;
  Backup("registered.bak", registered);
  // The bound is lower than above because this route uses the server's step size, not 64.
  EXPECT_GE(registered.Messages.size(), 2u);
  EXPECT_EQ(Text(*registered.Messages.back(), "Status"), "Backup finished");
}

TEST_F(ServerBatchTest, ErrorAnswersDoNotStopTheBackupButALostClientDoes) {
  TRecordingChannel failing;
  // Each call from the first on throws EDSCallbackError, yet messages keep coming and the file
  // stays.
  failing.ErrorsFrom = 1;
  SmallStepBackup("errors.bak", failing);
  EXPECT_GE(failing.Messages.size(), 3u);
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{"errors.bak"});

  TRecordingChannel lost;
  lost.LoseAt = 2;
  EXPECT_THROW(SmallStepBackup("lost.bak", lost), EDSTransportError);
  EXPECT_EQ(lost.Messages.size(), 2u);
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{"errors.bak"});  // no partial file
}

TEST_F(ServerBatchTest, FileNamesStayInTheBackupFolder) {
  struct Case { std::string name; const char* message; };
  // Some names break two rules and so fix which one is reported: "../ds.db" also holds "..", but
  // the separator is named. The explicit length 5 keeps the NUL and the x after it in the string,
  // and 201 is one byte over the limit.
  std::vector<Case> refused{
      {"", "The backup file name is empty"},
      {" \t ", "The backup file name is empty"},
      {"../ds.db", "The backup file name must not contain a path separator"},
      {"/etc/passwd", "The backup file name must not contain a path separator"},
      {"sub\\x.bak", "The backup file name must not contain a path separator"},
      {"..", "The backup file name must not contain \"..\""},
      {"a..b", "The backup file name must not contain \"..\""},
      {"bad\nname", "The backup file name contains a control character"},
      {std::string("nul\0x", 5), "The backup file name contains a control character"},
      {".", "The backup file name must name a file"},
      {std::string(201, 'x'), "The backup file name is longer than 200 bytes"},
  };
  for (const auto& c : refused) {
    TRecordingChannel client;
    try {
      Backup(c.name, client);
      // Without this, a name that is accepted would raise nothing and pass unnoticed.
      ADD_FAILURE() << c.name;
    } catch (const EBackupError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    // A refusal comes before the first progress message, so the client hears nothing.
    EXPECT_TRUE(client.Messages.empty());
  }
  EXPECT_TRUE(BackupFiles().empty());
  // Blanks around a name belong to the name.
  EXPECT_EQ(BackupTarget("/b", " my backup.bak "), std::filesystem::path("/b/ my backup.bak "));
  // A leading dot is allowed; only the bare "." and names containing ".." are refused.
  EXPECT_EQ(BackupTarget("/b", ".hidden"), std::filesystem::path("/b/.hidden"));
}
