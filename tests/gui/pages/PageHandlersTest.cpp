// The page handlers that are wired already, against the real server.
#include <gtest/gtest.h>

#include <csignal>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QTimer>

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
#include "platform/sys/AnsiCodePage.h"
#include "platform/dbx/DBXReader.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBNavigator.h"
#include "platform/ui/RecordingDialogService.h"
#include "platform/ui/ReconcileErrorDialog.h"
#include "platform/ui/ReconcileErrorForm.h"
#include "pages/MessageCallback.h"
#include "proxy/DSClientProxy.h"
#include "support/DsServerProcess.h"

namespace ds {
namespace {

// Each test starts its own server process, connects one client container to it and hands that
// container to the seven pages. Tests press buttons by object name, so the handlers run as they
// would for a user, then check the recorded dialogs, the datasets and the server's database file.
// The member order matters, because destruction runs in reverse: pages and data sources go before
// Container, and Container goes before Server and the dialog recorder.
class PageHandlersTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp, and GoogleTest then leaves out the test body but still runs
  // TearDown. TearDown must therefore work when Server is null and nothing was connected.
  void SetUp() override {
    if (!std::filesystem::exists(test::TDsServerProcess::BinaryPath()))
      GTEST_SKIP() << "dsserver is not built";
    test::TDsServerOptions options;
    // The server's clock stands still, so the date and time tests can compare with an exact value.
    // Servers that a test starts with other options do not have this clock.
    options.ExtraArgs = {"--fixed-clock", "2024-03-05 14:07:09"};
    Server = std::make_unique<test::TDsServerProcess>(options);
    Connect(Container);
    DSJobs.SetDataSet(Container.CDSJobs.get());
    DSCountry.SetDataSet(Container.CDSCountry.get());
    DSEmployee.SetDataSet(Container.CDSEmployee.get());
    DSCopy.SetDataSet(Container.CDSCopy.get());
    // This makes the employees a detail of the current country. Moving the country cursor changes
    // which employees CDSEmployee holds, and the tests use this to find a country with enough of
    // them.
    Container.SetEmployeeMasterSource(&DSCountry);
    // The list type is written out because the pages are of different classes, and a plain braced
    // list of their addresses would not deduce to one pointer type.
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
  // DSCountry is declared after Container and so is destroyed first. The link is cut here, while
  // both still exist, so that Container does not keep a master source that is gone.
  void TearDown() override { Container.SetEmployeeMasterSource(nullptr); }

  // Points a container at the process Server holds now, then opens the connection. It is also used
  // for second clients and after Server was replaced; in that case the test closes the old
  // connection first, since the port is new.
  void Connect(TDMClientContainer& container) {
    TNameValueList& params = container.MyDSServer->Params();
    params.SetValue("HostName", "127.0.0.1");
    params.SetValue("Port", std::to_string(Server->Port()));
    params.SetValue("DSAuthenticationUser", Server->User());
    params.SetValue("DSAuthenticationPassword", Server->Password());
    container.MyDSServer->Open();
  }
  // click() runs the connected handler before it returns, so a test can check the results on the
  // next line. A missing button fails the test, but the assertion only leaves this helper and the
  // test body goes on.
  static void Click(QWidget& page, const char* name) {
    auto* button = page.findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  /// What every press shows while the server is away.
  std::string Unreachable() const {
    // The port is read from the current Server object, which still knows it after Kill(). A test
    // that replaces Server must take this text beforehand.
    return "The data server at 127.0.0.1:" + std::to_string(Server->Port()) + " cannot be reached.";
  }
  // Only dialogs of the Exception kind count here. Plain messages, inputs and reconcile forms are
  // separate kinds, so an empty result does not mean that no dialog came up.
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> texts;
    for (const TDialogCall& call : Dialogs.Calls(TDialogKind::Exception)) texts.push_back(call.Text);
    return texts;
  }

  // Scope refers to Dialogs, so Dialogs comes first and outlives it. Both stand before the pages,
  // so the recorder is in place for as long as a page exists.
  TRecordingDialogService Dialogs;
  TScopedDialogService Scope{Dialogs};
  // Declared before Container so that the process still exists while the container and its
  // connection are being destroyed.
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
  // Lent to the backup page in SetUp. It starts as null, and the backup test expects null again
  // once the press is over.
  TMessageCallback* CallbackField = nullptr;

  /// The department lines as a second reader of the server gives them, in its order.
  std::vector<std::string> ServerDepartments(const char* column) {
    // Works on the fixture's own connection, so it needs that connection open and sees the
    // ordering the server holds at that moment. Each call asks the server afresh; a caller that
    // pairs two columns by index relies on both calls giving the rows in the same order.
    TDepartmentClient probe(Container.MyDSServer->DBXConnection(), false);
    TOwnedOrBorrowed<TDBXReader> reader = probe.GetDepartmentsOrderBy();
    std::vector<std::string> rows;
    while (reader->Next()) rows.push_back(AnsiToUtf8(reader->Value(column).GetAnsiString()));
    return rows;
  }
  /// What the sqlite3 shell prints for sql on the database at path (one row a line).
  static std::string Query(const std::filesystem::path& path, const std::string& sql) {
    // The shell sees sql inside double quotes, so it may hold single quotes, as in 'New
    // Department', but no double quotes. Error output is merged into the result, so a failing
    // query shows up as text in the comparison instead of as an empty string. The database is
    // opened read-only, so looking at it cannot change it.
    const std::string command = "sqlite3 -readonly '" + path.string() + "' \"" + sql + "\" 2>&1";
    // pclose waits for the shell to end and runs on every way out. If popen fails the pointer is
    // null, the deleter is not called and the result is an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    // A row longer than the buffer arrives in several pieces, which are joined again, so the size
    // does not limit a line.
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
  }
  /// Moves jobs to the record with that JOBID.
  static void GoToJob(TDataSet& jobs, int32_t id) {
    // Returning from inside the loop leaves the cursor on the match. If no record matches, the
    // test is marked as failed, but only this helper is left and the cursor stays at the end.
    for (jobs.First(); !jobs.Eof(); jobs.Next())
      if (jobs.FieldByName("JOBID")->AsInteger() == id) return;
    FAIL() << "no job " << id;
  }
  static QStringList Lines(QWidget& page, const char* memo) {
    // Splitting an empty text would give a list with one empty string. Returning an empty list
    // instead lets the tests use isEmpty() and size() as the true number of lines.
    QString text = page.findChild<QPlainTextEdit*>(memo)->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
  }
};

TEST_F(PageHandlersTest, ServerDateTimeGoesIntoTheLabelAndAClosedConnectionIsOpenedAgain) {
  auto* label = Methods.findChild<QLabel*>("LBDateTime");
  Click(Methods, "Button4");
  EXPECT_TRUE(ErrorTexts().empty());
  // The expected text goes through the same formatter with the fixed clock's values, so the check
  // does not depend on the date format in use.
  EXPECT_EQ(label->text().toStdString(), DateTimeToStr(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)));

  // The clock is fixed, so a second press gives the same text as the first. Without this marker
  // the check below would also pass if the press did nothing.
  label->setText("before");
  Container.MyDSServer->Close();
  Click(Methods, "Button4");  // the press opens the connection again, as a dataset would
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(Container.MyDSServer->Connected());
  EXPECT_EQ(label->text().toStdString(), DateTimeToStr(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)));
}

TEST_F(PageHandlersTest, ServerTimeAtMidnightShowsTheDateAlone) {
  // A second server is needed because the clock is set by a start option. Only the port is
  // changed, so this server has to accept the user and password that SetUp entered.
  test::TDsServerOptions options;
  options.ExtraArgs = {"--fixed-clock", "2024-03-05 00:00:00"};
  test::TDsServerProcess midnight(options);
  Container.MyDSServer->Close();
  Container.MyDSServer->Params().SetValue("Port", std::to_string(midnight.Port()));
  Container.MyDSServer->Open();
  Click(Methods, "Button4");
  EXPECT_TRUE(ErrorTexts().empty());
  const std::string text = Methods.findChild<QLabel*>("LBDateTime")->text().toStdString();
  // Midnight has a zero time part, and the formatter then leaves the time out. The check after it
  // uses rfind with position 0, which looks only at the start of the string and so means "begins
  // with": one second later the text is the same date, a blank and then a time.
  EXPECT_EQ(text, DateTimeToStr(EncodeDateTime(2024, 3, 5, 0, 0, 0, 0)));
  // The same date one second later carries the time after a blank.
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 0, 0, 1, 0)).rfind(text + " ", 0), 0u);
}

TEST_F(PageHandlersTest, ApplyUpdatesPostsThePendingJobAndSendsIt) {
  Click(Methods, "ApplyUpdates");  // closed jobs: nothing to send, no error
  EXPECT_TRUE(Dialogs.Calls().empty());

  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  const int32_t id = jobs.FieldByName("JOBID")->AsInteger();
  // Typed into the job detail box, not posted.
  auto* name = Methods.findChild<TDBEdit*>("DBEdit2");
  // With everything selected, the typed text replaces the old name instead of being inserted into
  // it.
  name->selectAll();
  QTest::keyClicks(name, "Renamed by the page");
  // The typing itself must have put the dataset into edit state. Otherwise the press would have
  // nothing to post and the rest would prove nothing.
  ASSERT_EQ(jobs.State(), TDataSetState::dsEdit);
  Click(Methods, "ApplyUpdates");
  // One press has to do two things: post the open edit, which ends the edit state, and send the
  // change log, which empties it. A count of 0 without an error means the server took the change.
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_EQ(jobs.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(jobs.ChangeCount(), 0);

  // A second client sees the change.
  TDMClientContainer other;
  // This container has its own connection and its own datasets, so what it reads can only have
  // come from the server.
  Connect(other);
  other.CDSJobs->Open();
  // Without this flag the test would also pass if the job were missing, since the comparison
  // inside the loop would never run.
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
  // Taken from the database file before the press, so the comparison at the end covers every job
  // and column, not just the new record.
  const std::string before = Query(Server->DatabasePath(), "SELECT * FROM JOB ORDER BY JOBID");
  Click(Methods, "ApplyUpdates");
  // The message names the field by its label, ID, and not by its column, JOBID. The post fails
  // before anything enters the change log, so the count stays 0 and the insert remains open for
  // the user to complete.
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Field 'ID' must have a value."});
  EXPECT_EQ(jobs.State(), TDataSetState::dsInsert);
  EXPECT_EQ(jobs.ChangeCount(), 0);
  EXPECT_EQ(Query(Server->DatabasePath(), "SELECT * FROM JOB ORDER BY JOBID"), before);  // nothing sent
}

TEST_F(PageHandlersTest, ARefusedJobChangeGoesToTheReconcileDialogAndSkipKeepsIt) {
  // With a factory set, a refused change is offered in a reconcile form. The tests for refused
  // employees and countries leave it unset and get one plain message instead.
  Container.ReconcileErrorDialogFactory = [] { return std::make_unique<TReconcileErrorDialog>(); };
  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  const int32_t id = jobs.FieldByName("JOBID")->AsInteger();

  // A second client changes the same job first.
  TDMClientContainer other;
  Connect(other);
  other.CDSJobs->Open();
  // The record is found by its id, so the test does not depend on both clients having the same
  // current record.
  GoToJob(*other.CDSJobs, id);
  other.CDSJobs->Edit();
  other.CDSJobs->FieldByName("JOBNAME")->SetAsString("Changed elsewhere");
  other.CDSJobs->Post();
  // The limit of -1 lets the update go on whatever the number of errors, and the result is the
  // number of errors met. It has to be 0 here, because without this change on the server there
  // would be no conflict to test.
  ASSERT_EQ(other.CDSJobs->ApplyUpdates(-1), 0);

  bool offeredSkip = false;
  // The answer is queued before the press, since the form opens and closes while the click is
  // still running. ChooseAction tells whether the form offers the skip action, which is checked
  // afterwards.
  Dialogs.QueueReconcileForm([&](TReconcileErrorForm& form) {
    offeredSkip = form.ChooseAction(TReconcileAction::raSkip);
    form.OkButton()->click();
  });
  // The edit is left unposted, so the press posts it first. This dataset was loaded before the
  // other client's change, so the record it sends as the original no longer matches the one on the
  // server.
  jobs.Edit();
  jobs.FieldByName("JOBNAME")->SetAsString("Changed here");
  Click(Methods, "ApplyUpdates");
  EXPECT_TRUE(offeredSkip);
  EXPECT_TRUE(ErrorTexts().empty());
  const std::vector<TDialogCall> reconciles = Dialogs.Calls(TDialogKind::Reconcile);
  ASSERT_EQ(reconciles.size(), 1u);
  EXPECT_NE(reconciles[0].Caption.find("CDSJobs"), std::string::npos) << reconciles[0].Caption;
  EXPECT_EQ(jobs.ChangeCount(), 1);  // skipped: still to be sent
  EXPECT_EQ(Query(Server->DatabasePath(), "SELECT JOBNAME FROM JOB WHERE JOBID=" + std::to_string(id)),
            "Changed elsewhere\n");
  Container.ReconcileErrorDialogFactory = nullptr;
}

TEST_F(PageHandlersTest, MasterDetailOpensClosesAndRefusesToApplyWhenClosed) {
  // On this page Button2 opens both datasets, Button1 applies their changes and Button3 closes
  // them.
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
  // Applying to closed datasets is an error here, unlike the jobs page, where the same press says
  // nothing. Just one error is expected, and it names the master, so the detail must not add a
  // second.
  Click(MasterDetail, "Button1");
  ASSERT_EQ(ErrorTexts().size(), 1u);
  EXPECT_NE(ErrorTexts()[0].find("CDSCountry"), std::string::npos) << ErrorTexts()[0];
  EXPECT_NE(ErrorTexts()[0].find("closed dataset"), std::string::npos) << ErrorTexts()[0];
}

TEST_F(PageHandlersTest, CloseOfMasterAndDetailIsWholeWhenTheServerIsKilledOrStopped) {
  // Killed: the link is down, nothing is left to tell, nothing to say. Stopped: the server
  // is told and does not answer; the one message comes after both closed locally.
  struct TCase {
    const char* Name;
    bool Stop;
    size_t Messages;
  };
  for (const TCase& c : {TCase{"killed", false, 0}, TCase{"stopped", true, 1}}) {
    SCOPED_TRACE(c.Name);
    // Each case needs a fresh process, since the one before was killed or stopped. The new server
    // is started before the old one is destroyed, and the container is then closed and connected
    // to the new port.
    Server = std::make_unique<test::TDsServerProcess>(test::TDsServerOptions{});
    Container.MyDSServer->Close();
    // A stopped process keeps its socket open but never answers, so only this limit ends the wait
    // in the stopped case.
    Container.MyDSServer->SetReplyTimeout(std::chrono::seconds(5));
    Connect(Container);
    // The recorder keeps its calls across the loop, and the second case must not count the
    // messages of the first.
    Dialogs.ClearCalls();
    Click(MasterDetail, "Button2");
    ASSERT_TRUE(Container.CDSEmployee->Active());
    if (c.Stop) {
      Server->Signal(SIGSTOP);
    } else {
      Server->Kill();
      // The kill's end of the link reaches this socket a moment after the server is reaped
      // (later still on a loaded machine); until then the link looks up and would be used.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Polls every 5 ms for at most 10 seconds. If the time runs out the loop simply ends, and
      // the checks below decide the result.
      while (!Container.MyDSServer->DBXConnection()->PeerHasClosed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Click(MasterDetail, "Button3");
    EXPECT_FALSE(Container.CDSCountry->Active());
    EXPECT_FALSE(Container.CDSEmployee->Active());
    // Both cases must close both datasets. They differ only in the number of errors: 0 when the
    // link is known to be down, 1 when the server was told and did not answer, and not one for
    // each dataset.
    EXPECT_EQ(ErrorTexts().size(), c.Messages);
    // A stopped process acts on signals such as SIGTERM only after it continues, so it is woken
    // before Server is replaced or destroyed.
    if (c.Stop) Server->Signal(SIGCONT);
  }
}

TEST_F(PageHandlersTest, OpenTwiceFetchesOnceAndCloseOpenFetchesAnewWithoutTheChanges) {
  Click(MasterDetail, "Button2");
  TClientDataSet& countries = *Container.CDSCountry;
  countries.First();
  const std::string country = countries.FieldByName("COUNTRY")->AsString();
  const std::string currency = countries.FieldByName("CURRENCY")->AsString();
  countries.Edit();
  countries.FieldByName("CURRENCY")->SetAsString("Local");
  // Posted but not applied: the change is only in this client's change log, where ChangeCount
  // reports it as 1.
  countries.Post();

  // Another client changes the same country on the server.
  TDMClientContainer other;
  Connect(other);
  other.CDSCountry->Open();
  other.CDSCountry->First();
  // Both clients must stand on the same country, or the values compared later would belong to
  // different records.
  ASSERT_EQ(other.CDSCountry->FieldByName("COUNTRY")->AsString(), country);
  other.CDSCountry->Edit();
  other.CDSCountry->FieldByName("CURRENCY")->SetAsString("Remote");
  other.CDSCountry->Post();
  ASSERT_EQ(other.CDSCountry->ApplyUpdates(-1), 0);

  Click(MasterDetail, "Button2");  // already open: nothing fetched, nothing lost
  EXPECT_EQ(countries.ChangeCount(), 1);
  EXPECT_EQ(countries.FieldByName("CURRENCY")->AsString(), "Local");

  // Closing drops the fetched rows together with the change log. The next open therefore shows the
  // server's value, "Remote", with a count of 0, and the local edit is gone without a word.
  Click(MasterDetail, "Button3");
  Click(MasterDetail, "Button2");
  EXPECT_TRUE(ErrorTexts().empty());
  countries.First();
  EXPECT_EQ(countries.ChangeCount(), 0);
  EXPECT_EQ(countries.FieldByName("COUNTRY")->AsString(), country);
  EXPECT_EQ(countries.FieldByName("CURRENCY")->AsString(), "Remote");
  // Guards the test itself: if the currency had been "Remote" from the start, the check above
  // would not show that anything was fetched again.
  EXPECT_NE(currency, "Remote");
}

TEST_F(PageHandlersTest, EmployeeDeletedOnTheNavigatorIsSentAndARefusedOneIsReportedOnce) {
  Click(MasterDetail, "Button2");
  TClientDataSet& countries = *Container.CDSCountry;
  TClientDataSet& employees = *Container.CDSEmployee;
  // The condition is checked before each step, so the loop stops on the first country that
  // qualifies. If the first country has no employees and the second has three, there is one Next()
  // and the cursor stays on the second.
  for (countries.First(); !countries.Eof() && employees.RecordCount() < 2; countries.Next()) {}
  ASSERT_GE(employees.RecordCount(), 2) << "no country with two employees";
  auto* navigator = MasterDetail.findChild<TDBNavigator*>("DBNavigator1");
  // Reads the number before deleting, because afterwards the cursor stands on another employee.
  // The confirmation is queued only when the navigator is going to ask for it.
  auto deleteCurrent = [&] {
    const std::string number = employees.FieldByName("EMP_NO")->AsString();
    if (navigator->ConfirmDelete()) Dialogs.QueueConfirm(true);
    navigator->Button(TNavigateBtn::nbDelete)->click();
    return number;
  };
  // Gives the count as the shell prints it, with the line end, so an employee that is gone reads
  // as "0\n".
  auto onServer = [&](const std::string& number) {
    return Query(Server->DatabasePath(), "SELECT count(*) FROM EMPLOYEE WHERE EMP_NO=" + number);
  };

  const std::string first = deleteCurrent();
  Click(MasterDetail, "Button1");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_EQ(employees.ChangeCount(), 0);
  EXPECT_EQ(onServer(first), "0\n");

  // Another client deletes the next one first: ours is refused, with no word.
  const std::string second = employees.FieldByName("EMP_NO")->AsString();
  // The delete moved the cursor to another employee of the same country. The second client needs
  // this country to load the same detail rows.
  const std::string country = countries.FieldByName("COUNTRY")->AsString();
  TDataSource otherCountry;
  TDMClientContainer other;
  Connect(other);
  otherCountry.SetDataSet(other.CDSCountry.get());
  other.SetEmployeeMasterSource(&otherCountry);
  // The assertions below can leave the test early, so the link is cut by a destructor. unlink is
  // declared last and runs first, while both other and otherCountry still exist.
  struct TUnlink {
    TDMClientContainer& Container;
    ~TUnlink() { Container.SetEmployeeMasterSource(nullptr); }
  } unlink{other};
  other.CDSCountry->Open();
  // The break leaves the cursor on the wanted country, so the employees opened next are the ones
  // that belong to it.
  for (other.CDSCountry->First(); !other.CDSCountry->Eof(); other.CDSCountry->Next())
    if (other.CDSCountry->FieldByName("COUNTRY")->AsString() == country) break;
  other.CDSEmployee->Open();
  bool deleted = false;
  for (other.CDSEmployee->First(); !other.CDSEmployee->Eof(); other.CDSEmployee->Next())
    if (other.CDSEmployee->FieldByName("EMP_NO")->AsString() == second) {
      other.CDSEmployee->Delete();
      deleted = true;
      break;
    }
  ASSERT_TRUE(deleted);
  ASSERT_EQ(other.CDSEmployee->ApplyUpdates(-1), 0);
  ASSERT_EQ(onServer(second), "0\n");

  Dialogs.ClearCalls();
  // This line also carries out the delete. The comparison confirms that the cursor was still on
  // the employee the other client had already removed.
  EXPECT_EQ(deleteCurrent(), second);
  Click(MasterDetail, "Button1");
  EXPECT_EQ(employees.ChangeCount(), 1);  // refused: still in the change log
  EXPECT_TRUE(ErrorTexts().empty());
  const std::vector<TDialogCall> messages = Dialogs.Calls(TDialogKind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "The server refused 1 change: Record not found or changed by another user");
}

TEST_F(PageHandlersTest, ChangesRefusedInBothDatasetsAreCountedInOneMessage) {
  Click(MasterDetail, "Button2");
  TClientDataSet& countries = *Container.CDSCountry;
  TClientDataSet& employees = *Container.CDSEmployee;
  // Stops on the first country that has an employee, so there is both a master and a detail record
  // to change.
  for (countries.First(); !countries.Eof() && employees.IsEmpty(); countries.Next()) {}
  ASSERT_FALSE(employees.IsEmpty());
  const std::string country = countries.FieldByName("COUNTRY")->AsString();
  const int32_t employee = employees.FieldByName("EMP_NO")->AsInteger();

  // Another client changes the same country and the same employee first.
  TDMClientContainer other;
  Connect(other);
  other.CDSCountry->Open();
  for (other.CDSCountry->First(); !other.CDSCountry->Eof(); other.CDSCountry->Next())
    if (other.CDSCountry->FieldByName("COUNTRY")->AsString() == country) break;
  other.CDSCountry->Edit();
  other.CDSCountry->FieldByName("CURRENCY")->SetAsString("Theirs");
  other.CDSCountry->Post();
  ASSERT_EQ(other.CDSCountry->ApplyUpdates(-1), 0);
  // No master source is set on this container. Clearing the parameters removes the restriction to
  // one country, and a packet size of -1 fetches all rows at once, so the employee can be found
  // whatever its country.
  TClientDataSet& otherEmployees = *other.CDSEmployee;  // not a detail here: every employee
  otherEmployees.SetPacketSize(-1);
  otherEmployees.Params().Clear();
  otherEmployees.Open();
  for (otherEmployees.First(); !otherEmployees.Eof(); otherEmployees.Next())
    if (otherEmployees.FieldByName("EMP_NO")->AsInteger() == employee) break;
  otherEmployees.Edit();
  otherEmployees.FieldByName("SALARY")->SetAsFloat(1);
  otherEmployees.Post();
  ASSERT_EQ(otherEmployees.ApplyUpdates(-1), 0);

  // Both records were loaded before the other client's updates, so both changes are sent with
  // original values the server no longer has, and both are refused.
  countries.Edit();
  countries.FieldByName("CURRENCY")->SetAsString("Mine");
  countries.Post();
  employees.Edit();
  employees.FieldByName("SALARY")->SetAsFloat(2);
  employees.Post();
  Click(MasterDetail, "Button1");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_EQ(countries.ChangeCount(), 1);
  EXPECT_EQ(employees.ChangeCount(), 1);
  const std::vector<TDialogCall> messages = Dialogs.Calls(TDialogKind::Message);
  // One press applies two datasets, and their refusals must be added up before anything is shown.
  // With one refusal the text gives the reason directly; with two it gives the number and only the
  // first reason.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text,
            "The server refused 2 changes. The first reason: Record not found or changed by another user");
  // A reconcile handler left behind by the press would also be called for later updates that do
  // not come from this page.
  EXPECT_FALSE(countries.OnReconcileError);  // the page leaves the datasets as it found them
}

TEST_F(PageHandlersTest, ClearingARequiredJobBoxLeavesItNullAndPostFailsOnIt) {
  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  const std::string before = Query(Server->DatabasePath(), "SELECT * FROM JOB ORDER BY JOBID");
  auto* name = Methods.findChild<TDBEdit*>("DBEdit2");  // JOBNAME, labelled "Name"
  // Selecting everything first makes the single Backspace empty the whole box.
  name->selectAll();
  QTest::keyClick(name, Qt::Key_Backspace);
  ASSERT_EQ(jobs.State(), TDataSetState::dsEdit);
  Click(Methods, "ApplyUpdates");
  // A cleared box writes null and not an empty string, which is why the required check catches it.
  // The post fails, so the edit stays open with the null value in it and the change log stays
  // empty.
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Field 'Name' must have a value."});
  EXPECT_EQ(jobs.State(), TDataSetState::dsEdit);
  EXPECT_TRUE(jobs.FieldByName("JOBNAME")->IsNull());
  EXPECT_EQ(jobs.ChangeCount(), 0);
  EXPECT_EQ(Query(Server->DatabasePath(), "SELECT * FROM JOB ORDER BY JOBID"), before);  // nothing sent
}

TEST_F(PageHandlersTest, AReadersApplyAndJobPressesShowTheRefusalAsAnErrorAndKeepTheChange) {
  Server->AddUser("rita", "rita-password", "reader");
  // The new login takes effect only on a new connection. It is not opened here: opening the
  // dataset below does that with the changed user.
  Container.MyDSServer->Close();
  Container.MyDSServer->Params().SetValue("DSAuthenticationUser", "rita");
  Container.MyDSServer->Params().SetValue("DSAuthenticationPassword", "rita-password");
  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();  // a reader reads
  jobs.Edit();
  jobs.FieldByName("JOBNAME")->SetAsString("A reader's wish");
  Click(Methods, "ApplyUpdates");
  Click(Methods, "Button5");  // runs the job
  // Errors are not cleared between the presses, so this checks their number and order as well. The
  // first press posted the edit before the server refused the call, which is why the change is in
  // the log with a count of 1.
  EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{
                              "User 'rita' may not call TDMMainServerModule.AS_ApplyUpdates (it needs the role editor)",
                              "User 'rita' may not call TDSServerMethods.ExecuteJob (it needs the role editor)"}));
  // The whole call was refused, not a single record, so there is nothing for the user to
  // reconcile.
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Reconcile).empty());
  EXPECT_EQ(jobs.ChangeCount(), 1);
  EXPECT_EQ(jobs.FieldByName("JOBNAME")->AsString(), "A reader's wish");
}

TEST_F(PageHandlersTest, AServerGoneBetweenPressesGivesErrorsAndKeepsTheChanges) {
  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  Click(MasterDetail, "Button2");
  jobs.Edit();
  jobs.FieldByName("JOBNAME")->SetAsString("Never arrives");
  // Leaves a change waiting in the country dataset as well, so that the page's apply press has
  // something to send to the dead server.
  Container.CDSCountry->Delete();
  Server->Kill();

  // The recorder is not cleared in this test, so the expected sizes 1, 2, 3 and 4 are running
  // totals: each press adds exactly one error.
  Click(Methods, "Button4");
  EXPECT_EQ(ErrorTexts().size(), 1u);
  Click(Methods, "ApplyUpdates");
  EXPECT_EQ(ErrorTexts().size(), 2u);
  Click(MasterDetail, "Button1");
  EXPECT_EQ(ErrorTexts().size(), 3u);
  for (const std::string& text : ErrorTexts()) EXPECT_FALSE(text.empty());
  EXPECT_EQ(jobs.ChangeCount(), 1);
  EXPECT_EQ(jobs.FieldByName("JOBNAME")->AsString(), "Never arrives");
  EXPECT_EQ(Container.CDSCountry->ChangeCount(), 1);
  // Still usable: browsing works and a further press reports again.
  jobs.First();
  jobs.Next();
  Click(Methods, "Button4");
  EXPECT_EQ(ErrorTexts().size(), 4u);
}

TEST_F(PageHandlersTest, TheOrderingSetByOneClientIsSeenByAnother) {
  // A second container and a second page make a separate client. Whatever it learns about the
  // ordering must come through the server.
  TDMClientContainer other;
  Connect(other);
  TDBXReaderPage otherReader;
  otherReader.SetContainer(&other);
  auto caption = [](TDBXReaderPage& page) {
    return page.findChild<QAbstractButton*>("BTGetDepartament")->text().toStdString();
  };
  Click(Reader, "Button6");
  Click(otherReader, "BTGetDepartament");
  EXPECT_EQ(caption(otherReader), "Get Department (DEPARTMENT)");
  const QStringList byName = Lines(otherReader, "Memo1");
  Click(otherReader, "Button8");
  Click(Reader, "BTGetDepartament");
  EXPECT_EQ(caption(Reader), "Get Department (DEPT_NO)");
  const QStringList byNumber = Lines(Reader, "Memo1");
  // Each line begins with the department number, so sorted lines mean rows sorted by number.
  EXPECT_TRUE(std::is_sorted(byNumber.begin(), byNumber.end()));
  // The same rows in another order: the lists differ while their sizes agree. This also shows that
  // the first list was not sorted by number already.
  EXPECT_NE(byName, byNumber);
  EXPECT_EQ(QStringList(byName).size(), byNumber.size());
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(PageHandlersTest, OrderButtonsSwitchTheSharedOrdering) {
  // Asks the server for the ordering directly, because the order buttons show nothing on the page
  // that could be checked.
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
  // The exact comparison below fails if this text survives, so it shows that the press replaces
  // the memo instead of adding to it.
  memo->setPlainText("typed by the user");
  Click(Reader, "Button6");
  Click(Reader, "BTGetDepartament");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_EQ(Reader.findChild<QAbstractButton*>("BTGetDepartament")->text(), "Get Department (DEPARTMENT)");
  // The two columns come from two separate reads and are joined by index. That works because the
  // ordering is set once before both and does not change in between.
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
  // One copy has as many records as the server has departments. If the second press had added to
  // the first copy, the count would be twice that.
  EXPECT_EQ(copy.RecordCount(), static_cast<int>(ServerDepartments("DEPT_NO").size()));
  EXPECT_NE(copy.FieldByName("DEPT_NO"), nullptr);
  EXPECT_NE(copy.FieldByName("DEPARTMENT"), nullptr);

  // The grid defines no columns: each fits its field, so every name reads whole.
  auto* grid = Copy.findChild<TDBGrid*>("DBGrid4");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->model()->columnCount(), copy.Fields().Count());
  // Measures every cell text in the grid's own font. The column must be wider than its longest
  // text, not just equal to it, or the text would be cut by the cell's margins.
  for (int c = 0; c < grid->model()->columnCount(); ++c) {
    int widest = 0;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
      widest = std::max(widest, grid->fontMetrics().horizontalAdvance(grid->model()->index(r, c).data().toString()));
    EXPECT_GT(grid->columnWidth(c), widest) << c;
  }
}

TEST_F(PageHandlersTest, InsertSendsTheDepartmentAndSaysSo) {
  Click(Params, "Button7");
  EXPECT_TRUE(ErrorTexts().empty());
  const std::vector<TDialogCall> messages = Dialogs.Calls(TDialogKind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "Method executed on the server side");
  // As the server received them: BUDGET arrived as the text 100000 and was taken as a number.
  EXPECT_EQ(Query(Server->DatabasePath(),
                  "SELECT DEPARTMENT, HEAD_DEPT, MNGR_NO, BUDGET, LOCATION, PHONE_NO FROM DEPARTMENT "
                  "WHERE DEPARTMENT='New Department'"),
            "New Department|000|105|100000.0|Scotts Valley|N/A\n");

  Click(Params, "Button7");  // the same six again: the server refuses a second one or takes it
  // The first press left one message and no error. The second adds either a message or an error,
  // so the sum must be 2 in both cases, whichever way the server decides.
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Message).size() + ErrorTexts().size(), 2u);
  Dialogs.ClearCalls();
  Click(Params, "Button7");
  // Whatever the outcome, a press gives one dialog. Its kind tells success from failure, and a
  // success must carry the usual sentence.
  ASSERT_EQ(Dialogs.Calls().size(), 1u);
  if (Dialogs.Calls()[0].Kind == TDialogKind::Message) EXPECT_EQ(Dialogs.Calls()[0].Text, "Method executed on the server side");

  Dialogs.ClearCalls();
  Server->Kill();  // nothing reaches the server: no message of success, one clear error
  Click(Params, "Button7");
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Message).empty());
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{Unreachable()});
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
  // The first line is there once and the list twice. With a list of 4 lines, once has 1 + 4 = 5
  // lines and the log now has 1 + 4 + 4 = 9, which is 2 * 5 - 1.
  EXPECT_EQ(Lines(Objects, "MMLog").size(), 2 * once.size() - 1);

  Click(Objects, "Button14");
  EXPECT_EQ(Lines(Objects, "MMLog"), asJson);
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(PageHandlersTest, MixedValuesAreLabelledByKind) {
  Click(Objects, "Button12");
  EXPECT_TRUE(ErrorTexts().empty());
  // The fractional numbers go through FloatToStr, so the expected text follows the decimal
  // separator in use. The log starts empty, so these lines are the whole of it.
  const QStringList expected = {
      "TJSONString value DataServer",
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
  Click(Objects, "Button12");  // appended again, never cleared
  EXPECT_EQ(Lines(Objects, "MMLog"), expected + expected);
  Click(Objects, "Button10");  // a customer replaces everything
  EXPECT_EQ(Lines(Objects, "MMLog").size(), 1);
}

TEST_F(PageHandlersTest, BackupLogsEachCallbackPairByPair) {
  // Inputs are queued before the press, because the box is answered while the click is still
  // running.
  Dialogs.QueueInput(std::nullopt);  // cancelled: the default name is used
  // The window is served after each line: a timer sees the log grow while the backup runs.
  // Meanwhile the pointer shows that the window waits, and is itself again afterwards.
  std::vector<int> seen;
  // Starts as true and turns false for good at the first sample without the wait cursor. It says
  // something only if samples were taken, which is why seen is checked for emptiness first.
  bool waitCursorThroughout = true;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    seen.push_back(Lines(Backup, "MMBackupLog").size());
    const QCursor* cursor = QGuiApplication::overrideCursor();
    waitCursorThroughout = waitCursorThroughout && cursor && cursor->shape() == Qt::WaitCursor;
  });
  // An interval of 0 makes the timer fire whenever events are processed. It is started right
  // before the press and stopped right after, so every sample falls inside the backup.
  watcher.start(0);
  Click(Backup, "Button9");
  watcher.stop();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(waitCursorThroughout);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // At least four different sizes means that events were handled between the lines and not just
  // once at the end. The sorted order shows that the log only grew.
  EXPECT_GE(std::set<int>(seen.begin(), seen.end()).size(), 4u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Message).empty());
  ASSERT_EQ(Dialogs.Calls(TDialogKind::Input).size(), 1u);
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Input)[0].Caption, "Database backup");
  EXPECT_TRUE(std::filesystem::exists(Server->BackupDir() / "mybackup.bak"));

  const QStringList lines = Lines(Backup, "MMBackupLog");
  ASSERT_GE(lines.size(), 8);  // at least one progress callback and the final one, four pairs each
  // Each callback writes one line for each of its four pairs, and each line repeats the one before
  // with a further pair added. The lines therefore come in groups of four, and every fourth line
  // holds a complete callback.
  EXPECT_EQ(lines.size() % 4, 0);
  EXPECT_EQ(lines[0], "Status ==>> \"Copying pages\"");
  EXPECT_EQ(lines[1], "Status ==>> \"Copying pages\"File ==>> \"mybackup.bak\"");
  EXPECT_TRUE(lines[3].startsWith(lines[2]));
  EXPECT_TRUE(lines[4].startsWith("Status ==>> "));  // a new callback starts afresh
  // The last group begins four lines before the end; with 8 lines that is index 4. Its first line
  // holds only the status pair.
  EXPECT_EQ(lines[lines.size() - 4], "Status ==>> \"Backup finished\"");
  EXPECT_EQ(CallbackField, nullptr);  // the callback went with the click
  EXPECT_EQ(TMessageCallback::LiveCount(), 0);
  // For looking at the page by eye: DS_PAGE_SHOTS names a folder for a picture of it.
  if (const char* shots = std::getenv("DS_PAGE_SHOTS"))
    Backup.grab().save(QString::fromStdString((std::filesystem::path(shots) / "callback_page.png").string()));

  // The backup opens as a database holding the same rows.
  const std::filesystem::path backup = Server->BackupDir() / "mybackup.bak";
  for (const char* sql : {"SELECT * FROM COUNTRY ORDER BY COUNTRY", "SELECT * FROM DEPARTMENT ORDER BY DEPT_NO",
                          "SELECT * FROM JOB ORDER BY JOBID"}) {
    const std::string rows = Query(Server->DatabasePath(), sql);
    // The shell separates columns with '|', so this shows that real rows came back. Without it,
    // two empty results or two equal error texts would pass the comparison below.
    EXPECT_NE(rows.find('|'), std::string::npos) << sql << ": " << rows;
    EXPECT_EQ(Query(backup, sql), rows) << sql;
  }
}

TEST_F(PageHandlersTest, BackupNameIsSentWithItsBlanks) {
  // The second existence check matters as much as the first: the file must carry the blanks on
  // both sides, and none may appear under the trimmed name.
  Dialogs.QueueInput(std::string("  spaced name.bak "));
  Click(Backup, "Button9");
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Message).empty());
  EXPECT_TRUE(std::filesystem::exists(Server->BackupDir() / "  spaced name.bak "));
  EXPECT_FALSE(std::filesystem::exists(Server->BackupDir() / "spaced name.bak"));
}

TEST_F(PageHandlersTest, WhileABackupRunsOnlyTheLogTakesInputAndNestedCallsAreRefused) {
  auto* label = Methods.findChild<QLabel*>("LBDateTime");
  auto* button4 = Methods.findChild<QAbstractButton*>("Button4");
  // The posted events need a position inside the button, both in its own and in screen
  // coordinates, to count as a click on it. Qt takes ownership of posted events, so they are
  // created with new and not deleted here.
  const QPoint centre = button4->rect().center();
  // A click on another page's button, delivered while the log handles messages.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    QCoreApplication::postEvent(button4, new QMouseEvent(type, QPointF(centre), QPointF(button4->mapToGlobal(centre)),
                                                         Qt::LeftButton,
                                                         type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                         Qt::NoModifier));
  Dialogs.QueueInput(std::string("locked.bak"));
  Click(Backup, "Button9");
  // The label still has its starting text, so the click was dropped during the backup and not kept
  // for later.
  EXPECT_EQ(label->text(), "Server Date/Time");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(std::filesystem::exists(Server->BackupDir() / "locked.bak"));

  // A call started from elsewhere meanwhile is refused by the connection; the backup goes on.
  QTimer::singleShot(0, &Methods, [this] { TApplication::Guard([this] { Methods.Button4Click(nullptr); }); });
  // The timer calls the handler directly and so gets past the blocked input. This time the
  // connection itself has to refuse the call, and Guard turns the exception into the one recorded
  // error.
  Dialogs.QueueInput(std::string("nested.bak"));
  Click(Backup, "Button9");
  ASSERT_EQ(ErrorTexts().size(), 1u);
  EXPECT_NE(ErrorTexts()[0].find("a server call is running on this connection"), std::string::npos) << ErrorTexts()[0];
  // A failed backup would have reported itself with a message. None came and the file exists, so
  // the refused call did not disturb the backup.
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Message).empty());
  EXPECT_TRUE(std::filesystem::exists(Server->BackupDir() / "nested.bak"));
  EXPECT_EQ(label->text(), "Server Date/Time");
  // Afterwards the button works again.
  button4->click();
  EXPECT_NE(label->text(), "Server Date/Time");
}

TEST_F(PageHandlersTest, BackupOfABlankNameStartsNothing) {
  // A name of nothing but blanks and a tab counts as no name, unlike the cancelled box, which
  // falls back to the default name.
  Dialogs.QueueInput(std::string(" \t "));
  Click(Backup, "Button9");
  EXPECT_EQ(Dialogs.Calls().size(), 1u);  // the input box only
  EXPECT_TRUE(Lines(Backup, "MMBackupLog").isEmpty());
  EXPECT_EQ(TMessageCallback::LiveCount(), 0);  // released at once
  EXPECT_TRUE(std::filesystem::is_empty(Server->BackupDir()) || !std::filesystem::exists(Server->BackupDir()));
}

TEST_F(PageHandlersTest, RefusedBackupIsReportedAndTheConnectionWorksAgain) {
  Dialogs.QueueInput(std::string("first.bak"));
  Click(Backup, "Button9");
  // Kept so that the later log can be compared with it line by line.
  const QStringList earlier = Lines(Backup, "MMBackupLog");
  ASSERT_FALSE(earlier.isEmpty());

  Dialogs.QueueInput(std::string("bad..name.bak"));
  Click(Backup, "Button9");
  EXPECT_EQ(TMessageCallback::LiveCount(), 0);
  // A refused backup is shown as a plain message and not as an error dialog, and it leaves the
  // connection open for the next press.
  const std::vector<TDialogCall> messages = Dialogs.Calls(TDialogKind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].Text.find(".."), std::string::npos) << messages[0].Text;
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(Container.MyDSServer->Connected());

  Dialogs.QueueInput(std::string("second.bak"));
  Click(Backup, "Button9");
  // Still the one message from the refused backup: the recorder was not cleared, so the third
  // press added none.
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Message).size(), 1u);
  const QStringList after = Lines(Backup, "MMBackupLog");
  ASSERT_GT(after.size(), earlier.size());
  // The log is never emptied between backups, so the earlier lines must still be its beginning.
  EXPECT_EQ(after.mid(0, earlier.size()), earlier);
  EXPECT_TRUE(std::filesystem::exists(Server->BackupDir() / "second.bak"));
}

TEST_F(PageHandlersTest, AServerLostDuringTheBackupIsReportedAndTheFailedReopenLeavesTheHandler) {
  // The server goes at the first callback, while it waits for the answer.
  QTimer::singleShot(0, &Backup, [this] { Server->Kill(); });
  Dialogs.QueueInput(std::string("lost.bak"));
  Click(Backup, "Button9");
  // Two dialogs of different kinds come from one press: the backup's own failure as a message,
  // then the failed attempt to open the connection again as an error that leaves the handler.
  ASSERT_EQ(Dialogs.Calls(TDialogKind::Message).size(), 1u);  // the backup's failure
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Message)[0].Text, Unreachable());  // the same sentence
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{Unreachable()});  // then the reopen's
  EXPECT_FALSE(Container.MyDSServer->Connected());
  EXPECT_EQ(TMessageCallback::LiveCount(), 0);
  EXPECT_FALSE(Lines(Backup, "MMBackupLog").isEmpty());  // lines before the failure stay
}

// The server goes away and comes back: every kind of press, server methods and dataset
// requests alike, says the same while it is away, and works again once it is back, without
// the user doing anything else. The wait cursor is gone after each of them.
TEST_F(PageHandlersTest, ALostServerReadsTheSameEverywhereAndTheNextPressReconnects) {
  // The jobs are loaded while the server is up, so that a record can be edited locally after it is
  // gone.
  Container.CDSJobs->Open();
  Click(Reader, "BTGetDepartament");
  ASSERT_TRUE(ErrorTexts().empty());
  // Both values are saved now, because Server is replaced later and the new process has to listen
  // at the same address.
  const uint16_t port = Server->Port();
  const std::string unreachable = Unreachable();
  Server->Kill();

  struct TPress {
    QWidget* Page;
    const char* Button;
  };
  const TPress presses[] = {
      {&Methods, "Button4"},       {&Methods, "Button4"},  // the press that finds the break, and the next
      {&Reader, "BTGetDepartament"}, {&Reader, "Button8"},  {&Copy, "Button13"},
      {&Objects, "Button10"},      {&MasterDetail, "Button2"},
  };
  // The recorder is cleared before each press, so each must give exactly one error with the same
  // text. The cursor is checked every time, because an exception on the way out must not leave the
  // wait cursor behind.
  for (const TPress& press : presses) {
    SCOPED_TRACE(press.Button);
    Dialogs.ClearCalls();
    Click(*press.Page, press.Button);
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{unreachable});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
  Dialogs.ClearCalls();
  Container.CDSJobs->Edit();
  Container.CDSJobs->FieldByName("JOBNAME")->SetAsString("while away");
  Click(Methods, "ApplyUpdates");
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{unreachable});
  // The failed press posted the edit before it tried to send, so the change waits in the log and
  // goes out with the apply press after the server is back.
  EXPECT_EQ(Container.CDSJobs->ChangeCount(), 1);

  // Back, at the same address.
  test::TDsServerOptions options;
  options.ExtraArgs = {"--port", std::to_string(port)};
  try {
    Server = std::make_unique<test::TDsServerProcess>(options);
  } catch (const std::exception& e) {
    // Another process may have taken the port in the meantime. That says nothing about the pages,
    // so the test is skipped and not failed.
    GTEST_SKIP() << "the port was taken meanwhile: " << e.what();
  }
  Dialogs.ClearCalls();
  Click(Methods, "Button4");
  Click(Reader, "BTGetDepartament");
  Click(Methods, "ApplyUpdates");
  // The streamed text is evaluated only when the check fails, and then there is a first error to
  // show, so the index is never used on an empty list.
  EXPECT_TRUE(ErrorTexts().empty()) << ErrorTexts()[0];
  EXPECT_EQ(Container.CDSJobs->ChangeCount(), 0);
  EXPECT_TRUE(Container.MyDSServer->Connected());
}

TEST_F(PageHandlersTest, ExecuteJobSendsTheCurrentJobIdAndANullIdAsZero) {
  Click(Methods, "Button5");  // jobs closed: no field to read, no proxy made
  ASSERT_EQ(ErrorTexts().size(), 1u);
  Dialogs.ClearCalls();

  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  Click(Methods, "Button5");
  EXPECT_TRUE(ErrorTexts().empty());  // the first job runs

  // The record is only appended and not posted, so its id is null. It is read as the integer 0 and
  // sent like that, and the server's answer names job 0.
  jobs.Append();  // a new job has no ID yet
  Click(Methods, "Button5");
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Job 0 does not exist."});
}

}  // namespace
}  // namespace ds
