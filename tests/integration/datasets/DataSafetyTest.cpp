// Edits that must neither be lost, nor come back, nor be locked by the way values are
// stored and compared: each case against its own real server. Rows that only another
// writer could have left are put into the store directly.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "DsServerProcess.h"
#include "container/DMClient.h"
#include "platform/db/DataSource.h"
#include "platform/sys/FormatSettings.h"

namespace ds::test {
namespace {

const char* const kNotInCodePage = "holds characters that the ANSI code page (Windows-1252) cannot hold";
const char* const kTokyo = "Tokyo \xE6\x97\xA5\xE6\x9C\xAC";  // two CJK characters, outside the code page

class DataSafetyTest : public ::testing::Test {
 protected:
  std::unique_ptr<TDMClientContainer> Client() {
    auto c = std::make_unique<TDMClientContainer>();
    auto& p = c->MyDSServer->Params();
    p.SetValue("HostName", "127.0.0.1");
    p.SetValue("Port", std::to_string(FServer.Port()));
    p.SetValue("DSAuthenticationUser", FServer.User());
    p.SetValue("DSAuthenticationPassword", FServer.Password());
    return c;
  }
  // Runs SQL on the server's store beside the server, as another writer would.
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(FServer.DatabasePath().c_str(), &db), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  }
  // The first column of the first row of a query on the store, as text ("<none>" without a row).
  std::string SqlValue(const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(FServer.DatabasePath().c_str(), &db), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(stmt, sqlite3_finalize);
    if (sqlite3_step(stmt) != SQLITE_ROW) return "<none>";
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    return text ? reinterpret_cast<const char*>(text) : "<null>";
  }
  static void GoTo(TDataSet& data, const char* keyField, int key) {
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName(keyField)->AsInteger() == key) return;
    FAIL() << keyField << " " << key;
  }
  static void SetText(TClientDataSet& jobs, int id, const char* field, const std::string& value) {
    GoTo(jobs, "JOBID", id);
    jobs.Edit();
    jobs.FieldByName(field)->SetAsString(value);
    jobs.Post();
  }
  // Collects the reasons of refused changes (each skipped) and the current JOBNAME reported.
  struct TRefusals {
    std::vector<std::string> Messages;
    std::vector<std::string> CurrentNames;
  };
  static void Record(TClientDataSet& data, TRefusals& into) {
    data.OnReconcileError = [&into](TDataSet& ds, EReconcileError& e, TUpdateKind, TReconcileAction& action) {
      into.Messages.push_back(e.what());
      if (TField* name = ds.FindField("JOBNAME")) into.CurrentNames.push_back(name->CurValue().AsString());
      action = TReconcileAction::raSkip;
    };
  }

  TDsServerProcess FServer;
};

TEST_F(DataSafetyTest, AnsiTextTheCodePageCannotHoldIsRefusedAndWhatItHoldsIsStored) {
  auto c = Client();
  c->CDSJobs->Open();
  TRefusals refused;
  Record(*c->CDSJobs, refused);
  SetText(*c->CDSJobs, 1, "JOBNAME", kTokyo);
  SetText(*c->CDSJobs, 2, "JOBCMD", "\xF0\x9F\x98\x80");  // outside the basic plane
  c->CDSJobs->Append();
  c->CDSJobs->FieldByName("JOBID")->SetAsInteger(40);
  c->CDSJobs->FieldByName("JOBNAME")->SetAsString("New");
  c->CDSJobs->FieldByName("DESCRIPTION")->SetAsString(kTokyo);
  c->CDSJobs->Post();
  const std::string held = "Caf\xC3\xA9 \xE2\x82\xAC \xC5\xA0";  // e acute, euro, S caron: all in the code page
  SetText(*c->CDSJobs, 3, "DESCRIPTION", held);

  EXPECT_EQ(c->CDSJobs->ApplyUpdates(-1), 3);
  ASSERT_EQ(refused.Messages.size(), 3u);
  EXPECT_EQ(refused.Messages[0], std::string("Field 'JOBNAME' ") + kNotInCodePage);
  EXPECT_EQ(refused.Messages[1], std::string("Field 'JOBCMD' ") + kNotInCodePage);
  EXPECT_EQ(refused.Messages[2], std::string("Field 'DESCRIPTION' ") + kNotInCodePage);
  EXPECT_EQ(c->CDSJobs->ChangeCount(), 3);  // still the user's to correct
  EXPECT_EQ(SqlValue("SELECT JOBNAME FROM JOB WHERE JOBID = 1"), "Nightly check");
  EXPECT_EQ(SqlValue("SELECT JOBCMD FROM JOB WHERE JOBID = 2"), "count-employees");
  EXPECT_EQ(SqlValue("SELECT JOBNAME FROM JOB WHERE JOBID = 40"), "<none>");
  EXPECT_EQ(SqlValue("SELECT DESCRIPTION FROM JOB WHERE JOBID = 3"), held);

  auto reader = Client();  // and it reads back as it was written
  reader->CDSJobs->Open();
  GoTo(*reader->CDSJobs, "JOBID", 3);
  EXPECT_EQ(reader->CDSJobs->FieldByName("DESCRIPTION")->AsString(), held);
}

TEST_F(DataSafetyTest, RowsAlreadyHoldingSuchTextCanBeEditedAndDeletedAndConflictsStillShow) {
  Sql(std::string("UPDATE JOB SET JOBNAME = '") + kTokyo + "' WHERE JOBID IN (2, 3, 4)");
  auto c = Client();
  c->CDSJobs->Open();
  GoTo(*c->CDSJobs, "JOBID", 2);
  ASSERT_EQ(c->CDSJobs->FieldByName("JOBNAME")->AsString(), "Tokyo ??");  // what an ANSI reader sees
  SetText(*c->CDSJobs, 2, "DESCRIPTION", "Edited beside the name");
  GoTo(*c->CDSJobs, "JOBID", 3);
  c->CDSJobs->Delete();
  TRefusals refused;
  Record(*c->CDSJobs, refused);
  EXPECT_EQ(c->CDSJobs->ApplyUpdates(-1), 0) << (refused.Messages.empty() ? "" : refused.Messages[0]);
  EXPECT_EQ(SqlValue("SELECT DESCRIPTION FROM JOB WHERE JOBID = 2"), "Edited beside the name");
  EXPECT_EQ(SqlValue("SELECT JOBNAME FROM JOB WHERE JOBID = 2"), kTokyo);  // not turned into "??"
  EXPECT_EQ(SqlValue("SELECT count(*) FROM JOB WHERE JOBID = 3"), "0");

  // Someone else changes such a name after it was read: still a conflict.
  SetText(*c->CDSJobs, 4, "DESCRIPTION", "Too late");
  Sql("UPDATE JOB SET JOBNAME = 'Osaka \xE6\x97\xA5' WHERE JOBID = 4");
  EXPECT_EQ(c->CDSJobs->ApplyUpdates(-1), 1);
  ASSERT_EQ(refused.Messages.size(), 1u);
  EXPECT_EQ(refused.Messages[0], "Record not found or changed by another user");
  EXPECT_EQ(refused.CurrentNames, std::vector<std::string>{"Osaka ?"});  // the current row as it reads
  EXPECT_NE(SqlValue("SELECT DESCRIPTION FROM JOB WHERE JOBID = 4"), "Too late");
}

TEST_F(DataSafetyTest, EmptyTextInARequiredColumnIsRefusedByTheServer) {
  // A client that sends empty text itself, bypassing the dataset's own check.
  auto c = Client();
  c->CDSJobs->Open();
  TDelta delta;
  for (const TField* f : c->CDSJobs->Fields())
    delta.Fields.push_back({f->FieldName(), f->DataType(), f->Size(), f->Required(), f->ProviderFlags()});
  const std::vector<TVariant> job1 = {1, "Nightly check", "Does nothing; shows that a job runs", "noop"};
  delta.Changes = {
      {TUpdateKind::ukModify, job1, {TVariant(), "", TVariant(), TVariant()}},
      {TUpdateKind::ukInsert, {}, {41, "Named", "", TVariant::Null()}},
      {TUpdateKind::ukModify, job1, {TVariant(), TVariant(), TVariant(), ""}},  // not required: kept
  };
  TApplyResult result = c->DSCMainServerModule->AS_ApplyUpdates("DSPJob", delta, -1);
  ASSERT_EQ(result.Errors.size(), 2u);
  EXPECT_EQ(result.Errors[0].Message, "Field 'JOBNAME' must have a value");
  EXPECT_EQ(result.Errors[1].Message, "Field 'DESCRIPTION' must have a value");
  EXPECT_EQ(SqlValue("SELECT JOBNAME FROM JOB WHERE JOBID = 1"), "Nightly check");
  EXPECT_EQ(SqlValue("SELECT count(*) FROM JOB WHERE JOBID = 41"), "0");
  EXPECT_EQ(SqlValue("SELECT JOBCMD FROM JOB WHERE JOBID = 1"), "");
}

TEST_F(DataSafetyTest, DetailRowsDeletedLocallyStayDeletedWhenTheirMasterComesBack) {
  auto c = Client();
  TDataSource dsCountry;
  dsCountry.SetDataSet(c->CDSCountry.get());
  c->SetEmployeeMasterSource(&dsCountry);
  struct TUnlink {
    TDMClientContainer& Container;
    ~TUnlink() { Container.SetEmployeeMasterSource(nullptr); }
  } unlink{*c};
  TClientDataSet& countries = *c->CDSCountry;
  TClientDataSet& employees = *c->CDSEmployee;
  countries.Open();
  employees.Open();
  auto goToCountry = [&](const char* name) {
    for (countries.First(); !countries.Eof(); countries.Next())
      if (countries.FieldByName("COUNTRY")->AsString() == name) return;
    FAIL() << name;
  };
  goToCountry("Canada");
  const int canadians = employees.RecordCount();
  ASSERT_GE(canadians, 2);
  while (!employees.IsEmpty()) employees.Delete();

  goToCountry("Italy");
  ASSERT_GT(employees.RecordCount(), 0);
  goToCountry("Canada");
  EXPECT_EQ(employees.RecordCount(), 0) << "deleted rows came back";
  EXPECT_EQ(employees.ChangeCount(), canadians);

  EXPECT_EQ(employees.ApplyUpdates(-1), 0);
  EXPECT_EQ(employees.ChangeCount(), 0);
  EXPECT_EQ(SqlValue("SELECT count(*) FROM EMPLOYEE WHERE JOB_COUNTRY = 'Canada'"), "0");
  goToCountry("Italy");
  goToCountry("Canada");
  EXPECT_EQ(employees.RecordCount(), 0) << "ghost rows after applying";
}

TEST_F(DataSafetyTest, DateTimeOriginalsMatchTheStoredValueToTheMillisecond) {
  // Stored values finer than a millisecond, as another writer may leave them: 0.4 ms past
  // the read value, and 0.6 ms (which reads as the next millisecond).
  Sql("UPDATE EMPLOYEE SET HIRE_DATE = HIRE_DATE + 0.4 / 86400000.0 WHERE EMP_NO = 2;"
      "UPDATE EMPLOYEE SET HIRE_DATE = HIRE_DATE + 0.6 / 86400000.0 WHERE EMP_NO = 4;");
  auto c = Client();
  TClientDataSet& employees = *c->CDSEmployee;  // on its own: every employee at once
  employees.SetPacketSize(-1);
  employees.Params().Clear();
  employees.Open();
  for (int id : {2, 4, 5}) {
    GoTo(employees, "EMP_NO", id);
    employees.Edit();
    employees.FieldByName("SALARY")->SetAsFloat(1000 + id);
    employees.Post();
  }
  // Someone else moves employee 5's hire date by one millisecond: a real change.
  Sql("UPDATE EMPLOYEE SET HIRE_DATE = HIRE_DATE + 1.0 / 86400000.0 WHERE EMP_NO = 5");
  TRefusals refused;
  Record(employees, refused);
  EXPECT_EQ(employees.ApplyUpdates(-1), 1);
  EXPECT_EQ(refused.Messages, std::vector<std::string>{"Record not found or changed by another user"});
  EXPECT_EQ(SqlValue("SELECT SALARY FROM EMPLOYEE WHERE EMP_NO = 2"), "1002.0");
  EXPECT_EQ(SqlValue("SELECT SALARY FROM EMPLOYEE WHERE EMP_NO = 4"), "1004.0");
  EXPECT_NE(SqlValue("SELECT SALARY FROM EMPLOYEE WHERE EMP_NO = 5"), "1005.0");
}

}  // namespace
}  // namespace ds::test
