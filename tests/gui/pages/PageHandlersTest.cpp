// The page handlers that are wired already, against the real server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>

#include <filesystem>
#include <memory>

#include "container/DMClient.h"
#include "pages/CallbackPage.h"
#include "pages/CopyReaderPage.h"
#include "pages/DBXReaderPage.h"
#include "pages/MasterDetailPage.h"
#include "pages/ObjectTransferPage.h"
#include "pages/SendParamsPage.h"
#include "pages/ServerMethodsPage.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/dbx/AnsiCodePage.h"
#include "platform/dbx/DBXReader.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/RecordingDialogService.h"
#include "proxy/DSClientProxy.h"
#include "support/DsServerProcess.h"

namespace ds {
namespace {

class PageHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(test::TDsServerProcess::BinaryPath()))
      GTEST_SKIP() << "dsserver is not built";
    test::TDsServerOptions options;
    options.ExtraArgs = {"--fixed-clock", "2024-03-05 14:07:09"};
    Server = std::make_unique<test::TDsServerProcess>(options);
    Connect(Container);
    DSJobs.SetDataSet(Container.CDSJobs.get());
    DSCountry.SetDataSet(Container.CDSCountry.get());
    DSEmployee.SetDataSet(Container.CDSEmployee.get());
    DSCopy.SetDataSet(Container.CDSCopy.get());
    Container.SetEmployeeMasterSource(&DSCountry);
    for (QWidget* page : std::initializer_list<QWidget*>{&Methods, &MasterDetail, &Reader, &Copy, &Params, &Objects, &Backup})
      page->show();
    Methods.SetContainer(&Container);
    Methods.SetDataSource(DSJobs);
    MasterDetail.SetContainer(&Container);
    MasterDetail.SetDataSources(DSCountry, DSEmployee);
    Reader.SetContainer(&Container);
    Copy.SetContainer(&Container);
    Copy.SetDataSource(DSCopy);
    Params.SetContainer(&Container);
    Objects.SetContainer(&Container);
    Backup.SetContainer(&Container);
    Backup.SetCallbackField(CallbackField);
  }
  void TearDown() override { Container.SetEmployeeMasterSource(nullptr); }

  void Connect(TDMClientContainer& container) {
    TNameValueList& params = container.MyDSServer->Params();
    params.SetValue("HostName", "127.0.0.1");
    params.SetValue("Port", std::to_string(Server->Port()));
    params.SetValue("DSAuthenticationUser", Server->User());
    params.SetValue("DSAuthenticationPassword", Server->Password());
    container.MyDSServer->Open();
  }
  static void Click(QWidget& page, const char* name) {
    auto* button = page.findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> texts;
    for (const TDialogCall& call : Dialogs.Calls(TDialogKind::Exception)) texts.push_back(call.Text);
    return texts;
  }

  TRecordingDialogService Dialogs;
  TScopedDialogService Scope{Dialogs};
  std::unique_ptr<test::TDsServerProcess> Server;
  TDMClientContainer Container;
  TDataSource DSJobs, DSCountry, DSEmployee, DSCopy;
  TServerMethodsPage Methods;
  TMasterDetailPage MasterDetail;
  TDBXReaderPage Reader;
  TCopyReaderPage Copy;
  TSendParamsPage Params;
  TObjectTransferPage Objects;
  TCallbackPage Backup;
  TMessageCallback* CallbackField = nullptr;

  /// The department lines as a second reader of the server gives them, in its order.
  std::vector<std::string> ServerDepartments(const char* column) {
    TDepartmentClient probe(Container.MyDSServer->DBXConnection(), false);
    TOwnedOrBorrowed<TDBXReader> reader = probe.GetDepartmentsOrderBy();
    std::vector<std::string> rows;
    while (reader->Next()) rows.push_back(AnsiToUtf8(reader->Value(column).GetAnsiString()));
    return rows;
  }
  static QStringList Lines(QWidget& page, const char* memo) {
    QString text = page.findChild<QPlainTextEdit*>(memo)->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
  }
};

TEST_F(PageHandlersTest, ServerDateTimeGoesIntoTheLabelAndAClosedConnectionLeavesIt) {
  auto* label = Methods.findChild<QLabel*>("LBDateTime");
  Click(Methods, "Button4");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_EQ(label->text().toStdString(), DateTimeToStr(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)));

  label->setText("before");
  Container.MyDSServer->Close();
  Click(Methods, "Button4");
  EXPECT_EQ(ErrorTexts(),
            std::vector<std::string>{"Connection cannot be nil.  Make sure the connection has been opened."});
  EXPECT_EQ(label->text(), "before");
}

TEST_F(PageHandlersTest, ApplyUpdatesPostsThePendingJobAndSendsIt) {
  Click(Methods, "ApplyUpdates");  // closed jobs: nothing to send, no error
  EXPECT_TRUE(Dialogs.Calls().empty());

  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  const int32_t id = jobs.FieldByName("JOBID")->AsInteger();
  jobs.Edit();
  jobs.FieldByName("JOBNAME")->SetAsString("Renamed by the page");
  Click(Methods, "ApplyUpdates");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_EQ(jobs.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(jobs.ChangeCount(), 0);

  // A second client sees the change.
  TDMClientContainer other;
  Connect(other);
  other.CDSJobs->Open();
  bool found = false;
  for (other.CDSJobs->First(); !other.CDSJobs->Eof(); other.CDSJobs->Next())
    if (other.CDSJobs->FieldByName("JOBID")->AsInteger() == id) {
      found = true;
      EXPECT_EQ(other.CDSJobs->FieldByName("JOBNAME")->AsString(), "Renamed by the page");
    }
  EXPECT_TRUE(found);
}

TEST_F(PageHandlersTest, ApplyUpdatesOnAnEmptyNewJobFailsOnTheRequiredIdAndKeepsTheInsert) {
  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  jobs.Append();
  Click(Methods, "ApplyUpdates");
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Field 'ID' must have a value."});
  EXPECT_EQ(jobs.State(), TDataSetState::dsInsert);
  EXPECT_EQ(jobs.ChangeCount(), 0);
}

TEST_F(PageHandlersTest, MasterDetailOpensClosesAndRefusesToApplyWhenClosed) {
  Click(MasterDetail, "Button2");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(Container.CDSCountry->Active());
  EXPECT_TRUE(Container.CDSEmployee->Active());
  EXPECT_GT(Container.CDSCountry->RecordCount(), 0);
  Click(MasterDetail, "Button1");  // nothing changed: nothing sent, no error
  EXPECT_TRUE(ErrorTexts().empty());

  Click(MasterDetail, "Button3");
  EXPECT_FALSE(Container.CDSCountry->Active());
  EXPECT_FALSE(Container.CDSEmployee->Active());
  Click(MasterDetail, "Button1");
  ASSERT_EQ(ErrorTexts().size(), 1u);
  EXPECT_NE(ErrorTexts()[0].find("CDSCountry"), std::string::npos) << ErrorTexts()[0];
  EXPECT_NE(ErrorTexts()[0].find("closed dataset"), std::string::npos) << ErrorTexts()[0];
}

TEST_F(PageHandlersTest, OrderButtonsSwitchTheSharedOrdering) {
  TDepartmentClient probe(Container.MyDSServer->DBXConnection(), false);
  Click(Reader, "Button6");
  EXPECT_EQ(probe.OrderByField(), "DEPARTMENT");
  Click(Reader, "Button8");
  EXPECT_EQ(probe.OrderByField(), "DEPT_NO");
  EXPECT_TRUE(ErrorTexts().empty());
  // Nothing on the page changes.
  EXPECT_EQ(Reader.findChild<QAbstractButton*>("BTGetDepartament")->text(), "Get Department");
}

TEST_F(PageHandlersTest, GetDepartmentShowsTheOrderingAndListsTheRowsInIt) {
  auto* memo = Reader.findChild<QPlainTextEdit*>("Memo1");
  memo->setPlainText("typed by the user");
  Click(Reader, "Button6");
  Click(Reader, "BTGetDepartament");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_EQ(Reader.findChild<QAbstractButton*>("BTGetDepartament")->text(), "Get Department (DEPARTMENT)");
  const std::vector<std::string> numbers = ServerDepartments("DEPT_NO");
  const std::vector<std::string> names = ServerDepartments("DEPARTMENT");
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  QStringList expected;
  for (size_t i = 0; i < names.size(); ++i) expected << QString::fromStdString(numbers[i] + " -  " + names[i]);
  EXPECT_EQ(Lines(Reader, "Memo1"), expected);

  Click(Reader, "Button8");
  Click(Reader, "BTGetDepartament");
  EXPECT_EQ(Reader.findChild<QAbstractButton*>("BTGetDepartament")->text(), "Get Department (DEPT_NO)");
  EXPECT_EQ(Lines(Reader, "Memo1").size(), expected.size());
}

TEST_F(PageHandlersTest, CopyingTheReaderTwiceKeepsOnlyTheSecondCopy) {
  Click(Copy, "Button13");
  Click(Copy, "Button13");
  EXPECT_TRUE(ErrorTexts().empty());
  TClientDataSet& copy = *Container.CDSCopy;
  ASSERT_TRUE(copy.Active());
  EXPECT_EQ(copy.RecordCount(), static_cast<int>(ServerDepartments("DEPT_NO").size()));
  EXPECT_NE(copy.FieldByName("DEPT_NO"), nullptr);
  EXPECT_NE(copy.FieldByName("DEPARTMENT"), nullptr);
}

TEST_F(PageHandlersTest, InsertSendsTheDepartmentAndSaysSo) {
  Click(Params, "Button7");
  EXPECT_TRUE(ErrorTexts().empty());
  const std::vector<TDialogCall> messages = Dialogs.Calls(TDialogKind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "Method executed on the server side");
  const std::vector<std::string> names = ServerDepartments("DEPARTMENT");
  EXPECT_NE(std::find(names.begin(), names.end(), "New Department"), names.end());

  Container.MyDSServer->Close();  // no proxy without a connection: nothing sent, no message
  Click(Params, "Button7");
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Message).size(), 1u);
  EXPECT_EQ(ErrorTexts().size(), 1u);
}

TEST_F(PageHandlersTest, CustomerButtonsReplaceTheLogAndListButtonsAppend) {
  Click(Objects, "Button10");
  const QStringList asJson = Lines(Objects, "MMLog");
  ASSERT_EQ(asJson.size(), 1);
  EXPECT_FALSE(asJson[0].isEmpty());

  Click(Objects, "Button11");
  const QStringList once = Lines(Objects, "MMLog");
  ASSERT_GT(once.size(), 1);
  EXPECT_EQ(once[1], asJson[0]);  // the first customer of the list is the one sent alone
  Click(Objects, "Button11");
  EXPECT_EQ(Lines(Objects, "MMLog").size(), 2 * once.size() - 1);

  Click(Objects, "Button14");
  EXPECT_EQ(Lines(Objects, "MMLog"), asJson);
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(PageHandlersTest, MixedValuesAreLabelledByKind) {
  Click(Objects, "Button12");
  EXPECT_TRUE(ErrorTexts().empty());
  const QStringList expected = {
      "TJSONString value DataSnap",
      "TJSONString value abc",
      QString::fromStdString("TJSONNumber value " + FloatToStr(2.5)),
      "TJSONNumber value 42",
      QString::fromStdString("TJSONNumber value " + FloatToStr(-7.125)),
      "TJSONTrue value true",
      "TJSONFalse value false",
      "TJSONObject value {\"name\":\"Alice\",\"age\":34}",
      "TCustomer value null",
      "TCustomer value [1,\"two\"]",
  };
  EXPECT_EQ(Lines(Objects, "MMLog"), expected);
}

TEST_F(PageHandlersTest, BackupLogsEachCallbackPairByPair) {
  Dialogs.QueueInput(std::nullopt);  // cancelled: the default name is used
  Click(Backup, "Button9");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Message).empty());
  ASSERT_EQ(Dialogs.Calls(TDialogKind::Input).size(), 1u);
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Input)[0].Caption, "InterBase backup");
  EXPECT_TRUE(std::filesystem::exists(Server->BackupDir() / "mybackup.ibk"));

  const QStringList lines = Lines(Backup, "MMBackupLog");
  ASSERT_GE(lines.size(), 8);  // at least one progress callback and the final one, four pairs each
  EXPECT_EQ(lines.size() % 4, 0);
  EXPECT_EQ(lines[0], "Status ==>> \"Copying pages\"");
  EXPECT_EQ(lines[1], "Status ==>> \"Copying pages\"File ==>> \"mybackup.ibk\"");
  EXPECT_TRUE(lines[3].startsWith(lines[2]));
  EXPECT_TRUE(lines[4].startsWith("Status ==>> "));  // a new callback starts afresh
  EXPECT_EQ(lines[lines.size() - 4], "Status ==>> \"Backup finished\"");
  EXPECT_EQ(CallbackField, nullptr);  // the callback went with the click
}

TEST_F(PageHandlersTest, BackupOfABlankNameStartsNothing) {
  Dialogs.QueueInput(std::string(" \t "));
  Click(Backup, "Button9");
  EXPECT_EQ(Dialogs.Calls().size(), 1u);  // the input box only
  EXPECT_TRUE(Lines(Backup, "MMBackupLog").isEmpty());
}

TEST_F(PageHandlersTest, RefusedBackupIsReportedAndTheConnectionWorksAgain) {
  Dialogs.QueueInput(std::string("bad..name.ibk"));
  Click(Backup, "Button9");
  const std::vector<TDialogCall> messages = Dialogs.Calls(TDialogKind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].Text.find(".."), std::string::npos) << messages[0].Text;
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(Container.MyDSServer->Connected());

  Dialogs.QueueInput(std::string("second.ibk"));
  Click(Backup, "Button9");
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Message).size(), 1u);
  EXPECT_FALSE(Lines(Backup, "MMBackupLog").isEmpty());
  EXPECT_TRUE(std::filesystem::exists(Server->BackupDir() / "second.ibk"));
}

TEST_F(PageHandlersTest, ExecuteJobSendsTheCurrentJobIdAndANullIdAsZero) {
  Click(Methods, "Button5");  // jobs closed: no field to read, no proxy made
  ASSERT_EQ(ErrorTexts().size(), 1u);
  Dialogs.ClearCalls();

  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  Click(Methods, "Button5");
  EXPECT_TRUE(ErrorTexts().empty());  // the first job runs

  jobs.Append();  // a new job has no ID yet
  Click(Methods, "Button5");
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Job 0 does not exist."});
}

}  // namespace
}  // namespace ds
