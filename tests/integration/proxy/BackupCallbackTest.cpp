/*
 * Runs real backups through the batch proxy and checks the client-side callback that the server
 * calls while StartBackup is still running. The tests cover the order of the messages, answers
 * that fail, calls made from inside a callback, and who holds the last reference.
 * TRecordingCallback writes to a log and a counter that belong to the test, so both can be read
 * after the callback object is gone. What the callback answers is passed in as a function, which
 * is how each test sets up its own case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

class BackupCallback : public TServerFixture {};

// Records every argument's text and answers as told; counts its own destruction.
class TRecordingCallback : public TDBXCallback {
 public:
  using TAnswer = std::function<TJSONValuePtr(int call)>;
  // Log and counter are kept by reference and must outlive the callback; the tests declare them
  // before the proxy, whose release may destroy it.
  TRecordingCallback(std::vector<std::string>& log, int& destroyed, TAnswer answer)
      : FLog(log), FDestroyed(destroyed), FAnswer(std::move(answer)) {}
  // The argument is logged before the answer is asked for, so call is 1 the first time, and a call
  // whose answer throws is in the log too.
  TJSONValuePtr Execute(const TJSONValue* Arg) override {
    FLog.push_back(Arg ? Arg->ToString() : "<none>");
    return FAnswer(static_cast<int>(FLog.size()));
  }
  using TDBXCallback::Execute;

 protected:
  // Protected, so a test can neither delete the object nor put it on the stack; its life is
  // governed by the reference count.
  ~TRecordingCallback() override { ++FDestroyed; }

 private:
  std::vector<std::string>& FLog;
  int& FDestroyed;
  TAnswer FAnswer;
};

TJSONValuePtr AnswerTrue(int) { return std::make_unique<TJSONTrue>(); }

// Gives "" when there is no JSON, no object or no "Status" pair, so an unexpected message fails
// the comparison and does not dereference null.
std::string Status(const std::string& text) {
  TJSONValuePtr json = TJSONObject::ParseJSONValue(text);
  const TJSONValue* status = json && json->Is<TJSONObject>() ? json->As<TJSONObject>()->GetValue("Status") : nullptr;
  return status ? status->Value() : "";
}

TEST_F(BackupCallback, CallbacksArriveInOrderWhileTheBackupRunsAndTheProxyReleasesTheCallback) {
  auto connection = Open();
  std::vector<std::string> log;
  int destroyed = 0;
  // A plain pointer that adds no reference: after StartBackup the count of 1 is the command's
  // alone, and the pointer must not be used once the proxy is gone.
  auto* callback = NewCallback<TRecordingCallback>(log, destroyed, AnswerTrue);
  {
    TDSServerBatchClient proxy(connection->DBXConnection());
    proxy.StartBackup(callback, "ordered.bak");
    EXPECT_EQ(callback->RefCount(), 1) << "the command's parameter holds one reference";
  }
  EXPECT_EQ(destroyed, 1) << "a callback that nothing else references goes with the proxy";
  ASSERT_GE(log.size(), 2u);
  // Each entry but the last must report progress. With three entries, 0 and 1 are compared here
  // and 2 below.
  for (size_t i = 0; i + 1 < log.size(); ++i) EXPECT_EQ(Status(log[i]), "Copying pages") << log[i];
  EXPECT_EQ(Status(log.back()), "Backup finished");
  EXPECT_TRUE(std::filesystem::exists(FServer->BackupDir() / "ordered.bak"));
}

TEST_F(BackupCallback, AnExceptionOrNoAnswerFromExecuteLetsTheBackupGoOn) {
  auto connection = Open();
  std::vector<std::string> log;
  int destroyed = 0;
  auto* callback = NewCallback<TRecordingCallback>(log, destroyed, [](int call) -> TJSONValuePtr {
    // The first call throws and the later ones return null, so one backup covers both cases.
    if (call == 1) throw EAbort("the first message is refused");
    return nullptr;  // answered with JSON null
  });
  // The test's own reference keeps the callback alive whatever the proxy does.
  TDBXCallbackRef mine(callback);
  TDSServerBatchClient proxy(connection->DBXConnection());
  EXPECT_NO_THROW(proxy.StartBackup(callback, "refused-first.bak"));
  ASSERT_GE(log.size(), 2u) << "callbacks went on after the error";
  EXPECT_EQ(Status(log.back()), "Backup finished");
  EXPECT_TRUE(std::filesystem::exists(FServer->BackupDir() / "refused-first.bak"));
  // One reference is the test's, the other the command parameter's; neither the exception nor the
  // null answers may change that.
  EXPECT_EQ(callback->RefCount(), 2);
}

TEST_F(BackupCallback, AnAnswerTooDeepForTheWireBecomesTheCallbacksErrorAndTheSessionLives) {
  auto connection = Open();
  std::vector<std::string> log;
  int destroyed = 0;
  TDBXCallbackRef callback(NewCallback<TRecordingCallback>(log, destroyed, [](int) -> TJSONValuePtr {
    TJSONValuePtr deep = std::make_unique<TJSONArray>();
    // Starting from one empty array, 100 wraps give 101 nested levels.
    for (int i = 0; i < 100; ++i) {
      auto outer = std::make_unique<TJSONArray>();
      outer->Add(std::move(deep));
      deep = std::move(outer);
    }
    return deep;
  }));
  TDSServerBatchClient proxy(connection->DBXConnection());
  EXPECT_NO_THROW(proxy.StartBackup(callback.get(), "deep-answer.bak"));
  EXPECT_EQ(Status(log.back()), "Backup finished");
  // A second call over the same connection shows that the failed answer did not end the session.
  TDSServerMethodsClient after(connection->DBXConnection());
  EXPECT_NO_THROW(after.GetServerDateTime());
}

TEST_F(BackupCallback, ANestedCallFromACallbackIsRefusedAndTheConnectionStaysUsable) {
  auto connection = Open();
  TDSServerMethodsClient other(connection->DBXConnection());
  int disconnects = 0;
  connection->AddBeforeDisconnect([&] { ++disconnects; });
  std::vector<std::string> nestedErrors;
  std::vector<std::string> log;
  int destroyed = 0;
  // Runs inside StartBackup's own call, so the connection is busy when the other proxy tries to
  // use it.
  auto* callback = NewCallback<TRecordingCallback>(log, destroyed, [&](int) -> TJSONValuePtr {
    try {
      other.GetServerDateTime();
    } catch (const TDBXError& e) {
      nestedErrors.push_back(e.what());
    }
    // Close is tried in every callback too; EXPECT_THROW catches the error, so the callback still
    // answers and the backup goes on.
    EXPECT_THROW(connection->Close(), TDBXError) << "the connection cannot close under a running call";
    return std::make_unique<TJSONTrue>();
  });
  TDSServerBatchClient proxy(connection->DBXConnection());
  proxy.StartBackup(callback, "nested.bak");
  // As many errors as log entries means that each nested call was refused, not just the first.
  ASSERT_EQ(nestedErrors.size(), log.size());
  EXPECT_EQ(disconnects, 0) << "a refused close tells nobody it is closing";
  EXPECT_NE(nestedErrors.front().find("nested"), std::string::npos) << nestedErrors.front();
  // The refused call had created its command before preparing failed; that proxy keeps the
  // unprepared command, so only a new proxy calls the method again.
  EXPECT_THROW(other.GetServerDateTime(), TDBXError);
  TDSServerMethodsClient fresh(connection->DBXConnection());
  // Compares with a constant, so the test holds only while the fixture's server reports this fixed
  // time.
  EXPECT_DOUBLE_EQ(fresh.GetServerDateTime(), EncodeDateTime(2026, 12, 20, 10, 30, 15, 0));
}

TEST_F(BackupCallback, ClosingTheConnectionReleasesTheCallbackBeforeTheProxyGoes) {
  auto connection = Open();
  std::vector<std::string> log;
  int destroyed = 0;
  // The test keeps no reference of its own here, so the command's is the last one and closing must
  // destroy the callback.
  auto* callback = NewCallback<TRecordingCallback>(log, destroyed, AnswerTrue);
  TDSServerBatchClient proxy(connection->DBXConnection());
  proxy.StartBackup(callback, "closing.bak");
  EXPECT_EQ(destroyed, 0);
  connection->Close();
  EXPECT_EQ(destroyed, 1) << "closing the connection closed the command and gave the reference back";
  EXPECT_EQ(connection->DBXConnection(), nullptr);
  // The proxy still has its old command and does not make a new one, so the call raises on the
  // client.
  EXPECT_THROW(proxy.StartBackup(nullptr, "again.bak"), TDBXError) << "the command is closed";
}

TEST_F(BackupCallback, AFileNameOutsideTheBackupFolderIsRefusedByTheServer) {
  auto connection = Open();
  std::vector<std::string> log;
  int destroyed = 0;
  TDBXCallbackRef callback(NewCallback<TRecordingCallback>(log, destroyed, AnswerTrue));
  TDSServerBatchClient proxy(connection->DBXConnection());
  // A path leading upwards, an empty name and a subfolder: the three forms that are not a plain
  // file name.
  for (const char* name : {"../escape.bak", "", "sub/dir.bak"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(proxy.StartBackup(callback.get(), name), EDSServerError);
  }
  // An empty log shows that the names were refused before the first progress message; the same
  // proxy and callback then complete a valid backup.
  EXPECT_TRUE(log.empty());
  proxy.StartBackup(callback.get(), "fine.bak");
  EXPECT_FALSE(log.empty());
}

}  // namespace
}  // namespace ds::test
