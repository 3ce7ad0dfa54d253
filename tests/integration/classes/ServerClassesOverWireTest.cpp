/*
 * Drives a real server through raw protocol sessions and checks the values, types and errors that
 * come back. gtest builds a new fixture for each test, so each test has its own server process and
 * its row counts start from the same initial data. Sessions opened with Connect inside one test
 * share that server, which is how the tests show what one client's actions do to another. Results
 * pass from Call through Result, and through ReadAll when they are readers.
 */
#include <gtest/gtest.h>

#include "DsServerProcess.h"
#include "RawClient.h"
#include "server/store/SqliteStore.h"

using namespace ds;
using namespace ds::test;
using wire::TDataType;
using wire::TWireValue;

namespace {

class ServerClassesOverWireTest : public ::testing::Test {
 protected:
  TRawClient Connect() { return TRawClient(FServer.Port(), FServer.User(), FServer.Password()); }
  TDsServerProcess FServer;
};

std::vector<std::string> Column(const std::vector<wire::TWireRow>& rows, int column) {
  std::vector<std::string> values;
  for (const auto& row : rows) values.push_back(row[column].AsString());
  return values;
}

}  // namespace

// Each session changes the ordering once and the other one reads it back, so a setting kept per
// session would fail in either direction.
TEST_F(ServerClassesOverWireTest, TheDepartmentOrderingIsSharedBetweenSessions) {
  TRawClient first = Connect();
  TRawClient second = Connect();
  first.Call("TDepartment.DepartmentOrderByName");
  EXPECT_EQ(TRawClient::Result(second.Call("TDepartment.OrderByField")).AsString(), "DEPARTMENT");
  auto rows = second.ReadAll(TRawClient::Result(second.Call("TDepartment.GetDepartmentsOrderBy")));
  auto names = Column(rows, 1);
  // An empty or short list could also count as sorted, so the number of rows is settled first.
  ASSERT_EQ(names.size(), 10u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  second.Call("TDepartment.DepartmentOrderByID");
  EXPECT_EQ(TRawClient::Result(first.Call("TDepartment.OrderByField")).AsString(), "DEPT_NO");
}

TEST_F(ServerClassesOverWireTest, InsertTakesTheParameterRowAndRefusalsReachTheClient) {
  TRawClient client = Connect();
  auto reader = std::make_shared<wire::TWireReader>();
  const std::vector<std::pair<std::string, std::string>> cells{
      {"DEPARTMENT", "New Department"}, {"HEAD_DEPT", "000"},          {"MNGR_NO", "105"},
      {"BUDGET", "100000"},             {"LOCATION", "Scotts Valley"}, {"PHONE_NO", "N/A"}};
  wire::TWireRow row;
  for (const auto& [name, text] : cells) {
    // Columns and cells are appended together, so cell i belongs to column i. Every column is
    // declared as text, even BUDGET, which leaves the conversion to a number to the server.
    reader->Columns.push_back({name, TDataType::AnsiString, 0, false, 0});
    row.push_back(TWireValue::AnsiString(text));
  }
  reader->Rows.push_back(row);
  EXPECT_TRUE(TRawClient::Result(client.Call("TDepartment.Insert", {{0, TWireValue::Reader(reader)}})).AsBoolean());
  // The row carries no DEPT_NO, so the same row can be inserted twice without the caller having to
  // supply a new key.
  EXPECT_TRUE(TRawClient::Result(client.Call("TDepartment.Insert", {{0, TWireValue::Reader(reader)}})).AsBoolean());

  // Cell 3 is BUDGET, counting from DEPARTMENT at 0. The other cells stay valid, so the refusal
  // can only be about this one.
  reader->Rows[0][3] = TWireValue::AnsiString("lots");
  try {
    client.Call("TDepartment.Insert", {{0, TWireValue::Reader(reader)}});
    FAIL();
  } catch (const EDSServerError& e) {
    EXPECT_EQ(e.Message(), "BUDGET must be a number, not 'lots'");
    EXPECT_EQ(e.ServerClassName(), "EDatabaseError");
  }
  auto rows = client.ReadAll(TRawClient::Result(client.Call("TDepartment.GetDepartments")));
  // The 10 departments present at the start plus the two accepted inserts make 12; the refused row
  // must add nothing.
  EXPECT_EQ(rows.size(), 12u);
}

TEST_F(ServerClassesOverWireTest, BackupCallsBackAfterEveryStepAndConfinesTheFileName) {
  TRawClient client = Connect();
  std::vector<std::string> statuses;
  int answered = 0;
  client.Call("TDSServerBatch.StartBackup", {{0, TWireValue::Callback(1)}, {1, TWireValue::WideString("mybackup.bak")}},
              [&](const TJSONValue& arg) -> TJSONValuePtr {
                const auto* message = arg.As<TJSONObject>();
                EXPECT_TRUE(message);
                // Recorded before the possible throw below, so the statuses of failed answers are
                // kept too. Callbacks 1, 3, 5 and so on raise an error, while 2, 4, 6 and so on
                // return true.
                statuses.push_back(message->GetValue("Status")->Value());
                // The client's callback failing now and then must not stop the backup.
                if (++answered % 2) throw EAbstractError("Abstract error");
                return std::make_unique<TJSONTrue>();
              });
  // Two callbacks are the least that cover both a failing and a successful answer.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses.back(), "Backup finished");
  // Opening the copy as a store and counting its jobs shows that the backup is a usable database
  // and not merely a file with the right name.
  server::TSqliteStore copy(FServer.BackupDir() / "mybackup.bak");
  EXPECT_EQ(copy.CountRows(server::JobTable()), 12);

  for (const char* name : {"../escape.bak", "", "sub/x.bak"}) {
    EXPECT_THROW(client.Call("TDSServerBatch.StartBackup", {{0, TWireValue::Callback(1)}, {1, TWireValue::WideString(name)}},
                             [](const TJSONValue&) { return std::make_unique<TJSONTrue>(); }),
                 EDSServerError)
        << name;
  }
  EXPECT_FALSE(std::filesystem::exists(FServer.Folder() / "escape.bak"));
  // The session goes on after refusals.
  EXPECT_EQ(TRawClient::Result(client.Call("TDepartment.OrderByField")).Type(), TDataType::WideString);
}

// Both sessions send the same old row for job 1. The first update changes JOBNAME, so the old
// values in the second no longer match the stored row and that change is refused.
TEST_F(ServerClassesOverWireTest, ConcurrentEditsOfOneJobMeetTheOptimisticCheck) {
  TRawClient mine = Connect();
  TRawClient theirs = Connect();
  auto getJobs = [](TRawClient& client) {
    return client.ReadAll(TRawClient::Result(client.Call(
        "TDMMainServerModule.AS_GetRecords",
        {{0, TWireValue::WideString("DSPJob")}, {1, TWireValue::Int32(-1)}, {2, TWireValue::Int32(1)},
         {3, TWireValue::Null(TDataType::JSONValue)}, {4, TWireValue::Int32(0)}})));
  };
  ASSERT_EQ(getJobs(mine).size(), 12u);
  auto apply = [](TRawClient& client, const char* newName) {
    // Old holds the whole row as it was read, for the comparison, while New names just the field
    // that changes.
    std::string delta = std::string(R"({"Changes":[{"UpdateKind":"ukModify","Old":{"JOBID":1,"JOBNAME":"Nightly check",)") +
                        R"("DESCRIPTION":"Does nothing; shows that a job runs","JOBCMD":"noop"},"New":{"JOBNAME":")" +
                        newName + R"("}}]})";
    auto values = client.Call("TDMMainServerModule.AS_ApplyUpdates",
                              {{0, TWireValue::WideString("DSPJob")},
                               {1, TWireValue::JSON(TJSONObject::ParseJSONValue(delta))},
                               {2, TWireValue::Int32(-1)}});
    return TRawClient::Result(values).AsJSON().ToString();
  };
  EXPECT_EQ(apply(theirs, "Theirs"), R"({"ErrorCount":0,"RolledBack":false,"Errors":[]})");
  std::string answer = apply(mine, "Mine");
  EXPECT_NE(answer.find(R"("ErrorCount":1)"), std::string::npos);
  // The refusal also reports the row as it now stands, with the name the other session stored.
  EXPECT_NE(answer.find(R"("JOBNAME":"Theirs")"), std::string::npos);
  EXPECT_EQ(getJobs(mine)[0][1].AsString(), "Theirs");
}

TEST_F(ServerClassesOverWireTest, ServerMethodsAnswerWithTheirTypes) {
  TRawClient client = Connect();
  // The clock is running here, so only the type is checked and not the value.
  EXPECT_EQ(TRawClient::Result(client.Call("TDSServerMethods.GetServerDateTime")).Type(), TDataType::DateTime);
  // Compared as exact text, which pins the element order and the spelling of numbers: 2.50 must
  // keep its trailing zero.
  EXPECT_EQ(TRawClient::Result(client.Call("TDSServerMethods.ListofDifferentTypes")).AsJSON().ToString(),
            R"(["DataServer","abc",2.50,42,-7.125,true,false,{"name":"Alice","age":34},null,[1,"two"]])");
  // Job 2 exists, so returning without an exception is the whole check; the unknown job 404 below
  // must raise one.
  client.Call("TDSServerMethods.ExecuteJob", {{0, TWireValue::Int32(2)}});
  try {
    client.Call("TDSServerMethods.ExecuteJob", {{0, TWireValue::Int32(404)}});
    FAIL();
  } catch (const EDSServerError& e) {
    EXPECT_EQ(e.ServerClassName(), "EJobError");
    EXPECT_EQ(e.Message(), "Job 404 does not exist");
  }
}
