#include <gtest/gtest.h>
#include <csignal>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <QPushButton>
#include <QLabel>
#include "platform/ui/PageControl.h"
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "container/DMClient.h"
#include "pages/DeferredPage.h"
#include "platform/db/ClientDataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/ButtonedEdit.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/RecordingDialogService.h"
#include "shell/ClientProgram.h"
#include "shell/Login.h"
#include "shell/MainForm.h"
#include "support/DsServerProcess.h"
#include "support/WhenConnected.h"

namespace ds {
namespace {

// Asks the native window and not the widget. A form that was never shown may have no native window
// yet, and then the answer is false.
bool OnScreen(QWidget& w) { return w.windowHandle() && w.windowHandle()->isVisible(); }

// Records like its base and also lets a test look at the program when the start-up error
// dialog comes up.
class TWatchingDialogService : public TRecordingDialogService {
 public:
  // Optional: while it is empty the class only records.
  std::function<void()> OnError;
  void MessageDlgError(const std::string& text) override {
    // Runs before the error is recorded and before the program goes on to shut down, so the
    // callback sees the state at the moment of the failure.
    if (OnError) OnError();
    TRecordingDialogService::MessageDlgError(text);
  }
};

class MainFormTest : public ::testing::Test {
 protected:
  TFrmMain& Main() { return *Program.FrmMain; }
  TFrmLogin& Login() { return *Program.FrmLogin; }
  TDMClientContainer& Container() { return *Program.DMClientContainer; }
  // Start-up failures are recorded as Error, whereas a failing button press in the running window
  // is recorded as Exception. Tests check both lists to tell the two apart.
  std::vector<TDialogCall> Errors() const { return Dialogs.Calls(TDialogKind::Error); }

  /// Answers the login dialog with these texts and OK, noting whether the main window was
  /// already on screen while the dialog was up.
  void AnswerLogin(QString user, QString password, QString host, QString port) {
    Dialogs.QueueModal([=, this](QDialog&) {
      MainOnScreenDuringLogin = OnScreen(Main());
      Login().edUserName().setText(user);
      Login().edPassowrd().setText(password);
      Login().edDSServer().setText(host);
      Login().edDSPort().setText(port);
      Login().findChild<QPushButton*>("Button1")->click();
    });
  }
  /// Closes the main window as soon as the message loop runs.
  void CloseWhenRunning() {
    test::WhenConnected(Login(), Main(), [this] {
      JobsOpenWhenRunning = Container().CDSJobs->Active();
      MainOnScreenWhenRunning = OnScreen(Main());
      Main().close();
    });
  }

  TWatchingDialogService Dialogs;
  // Declared before Program, so the program finds the recording service from its construction to
  // its destruction, and no real dialog can stop the test.
  TScopedDialogService Scope{Dialogs};
  int Argc = 1;
  char Name[16] = "dsclient";
  char* Argv[2] = {Name, nullptr};
  TClientProgram Program{Argc, Argv};
  // Unset until the matching callback has run. An unset value equals neither true nor false, so a
  // check against false also fails if the callback was never reached.
  std::optional<bool> MainOnScreenDuringLogin, JobsOpenWhenRunning, MainOnScreenWhenRunning;
};

TEST_F(MainFormTest, TheFrameHasItsCaptionSizeAndSevenPages) {
  EXPECT_EQ(Program.Application().Title(), "Data Server Client");
  EXPECT_TRUE(Program.Application().MainFormOnTaskBar());
  EXPECT_EQ(Program.Application().MainForm(), &Main());
  EXPECT_EQ(Main().windowTitle(), "Data Server Client - Demo");
  EXPECT_EQ(Main().size(), QSize(793, 529));
  EXPECT_EQ(Main().font().pixelSize(), 13);
  EXPECT_FALSE(Main().isVisible());
  EXPECT_FALSE(Login().isVisible());

  TPageControl& pages = Main().PageControl1();
  EXPECT_EQ(pages.objectName(), "PageControl1");
  const std::pair<const char*, const char*> expected[] = {
      {"TabSheet1", "Using Server Methods"},
      {"TabSheet2", "Using ClientDataSet (Master-Detail)"},
      {"TabSheet3", "Reading data from DBXReader"},
      {"TabSheet5", "Using DBX framework to send TParams"},
      {"TabSheet6", "Callback"},
      {"TabSheet7", "Object Transfer"},
      {"TabSheet8", "Copying DataReader to DataSet"},
  };
  ASSERT_EQ(pages.count(), 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages.widget(i)->objectName(), expected[i].first);
    EXPECT_EQ(pages.tabText(i), expected[i].second);
    EXPECT_EQ(pages.isTabVisible(i), i != 4);
    EXPECT_EQ(pages.widget(i)->property("imageIndex").toInt(), i);
  }
  EXPECT_EQ(pages.currentIndex(), 0);
}

TEST_F(MainFormTest, DataSourcesAreLinkedBothWays) {
  EXPECT_EQ(Main().DSCountry.DataSet(), Container().CDSCountry.get());
  EXPECT_EQ(Main().DSEmployee.DataSet(), Container().CDSEmployee.get());
  EXPECT_EQ(Main().DSJobs.DataSet(), Container().CDSJobs.get());
  EXPECT_EQ(Main().DSDepartment.DataSet(), Container().CDSDepartment.get());
  EXPECT_EQ(Main().DSCopy.DataSet(), Container().CDSCopy.get());
  // The employee dataset follows the country through a data source that belongs to the form.
  // Container and form thus refer to each other, which is the other direction of the link.
  EXPECT_EQ(Container().CDSEmployee->MasterSource(), &Main().DSCountry);
  EXPECT_EQ(Main().callback, nullptr);
  EXPECT_FALSE(Container().MyDSServer->Connected());
}

TEST_F(MainFormTest, CancelledLoginEndsWithOneAndTouchesNothing) {
  // Remembered before the run, to show that cancelling leaves the connection's parameters as they
  // were.
  const std::vector<std::string> stored = Container().MyDSServer->Params().Lines();
  Dialogs.QueueModal([this](QDialog&) {
    MainOnScreenDuringLogin = OnScreen(Main());
    // A port that OK would fail on. As the dialog is cancelled, it must be neither converted nor
    // stored.
    Login().edDSPort().setText("abc");
    Login().findChild<QPushButton*>("Button2")->click();
  });
  EXPECT_EQ(Program.Run(), 1);
  EXPECT_EQ(MainOnScreenDuringLogin, false);
  EXPECT_FALSE(OnScreen(Main()));
  EXPECT_EQ(Container().MyDSServer->Params().Lines(), stored);
  EXPECT_FALSE(Container().MyDSServer->Connected());
  EXPECT_FALSE(Container().CDSJobs->Active());
  ASSERT_EQ(Dialogs.Calls().size(), 1u);  // the login dialog and nothing else
  EXPECT_EQ(Dialogs.Calls()[0].Kind, TDialogKind::Modal);
}

TEST_F(MainFormTest, PortOfLettersShowsTheConversionErrorUnchangedAndEndsWithOne) {
  // The blank before localhost and the letters in the port both pass the dialog. The blank is kept
  // in the stored HostName, and the port fails only when it is turned into a number.
  AnswerLogin("user", "secret", " localhost", "abc");
  EXPECT_EQ(Program.Run(), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].Text, "'abc' is not a valid integer value");  // no full stop added
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Exception).empty());
  EXPECT_FALSE(OnScreen(Main()));
  EXPECT_FALSE(Container().MyDSServer->Connected());
  // The four values as typed; the stored entries replaced in place, the others appended.
  const std::vector<std::string> expected = {"DriverUnit=DBXDataServer", "DSAuthenticationUser=user",
                                             "DSAuthenticationPassword=secret", "HostName= localhost",
                                             "Port=abc"};
  EXPECT_EQ(Container().MyDSServer->Params().Lines(), expected);
}

TEST_F(MainFormTest, EmptyPortRemovesThePortEntry) {
  // An entry is put in first, so its absence afterwards shows that an empty port box removes it
  // and does not leave "Port=" behind.
  Container().MyDSServer->Params().SetValue("Port", "1");
  AnswerLogin("user", "secret", "127.0.0.1", "");
  Program.Run();
  EXPECT_FALSE(Container().MyDSServer->Params().HasName("Port"));
}

// Adds a running server of its own to each test. The program of the base fixture exists by then
// but has not connected, so the port can still be typed into the login dialog.
class MainFormServerTest : public MainFormTest {
 protected:
  void SetUp() override {
    // A skip in SetUp returns at once and the test body is not run, so Server is never used while
    // it is null.
    if (!std::filesystem::exists(test::TDsServerProcess::BinaryPath()))
      GTEST_SKIP() << "dsserver is not built";
    Server = std::make_unique<test::TDsServerProcess>();
  }
  QString Port() const { return QString::number(Server->Port()); }
  std::unique_ptr<test::TDsServerProcess> Server;
};

TEST_F(MainFormServerTest, RefusedPasswordShowsTheServersMessageAndEndsWithOne) {
  // What the connection itself raises for this login.
  std::string refusal;
  {
    // A direct connection with the same wrong password supplies the expected text, so the test
    // follows the server's wording instead of repeating it.
    TSQLConnection probe;
    probe.Params().SetValue("HostName", "127.0.0.1");
    probe.Params().SetValue("Port", std::to_string(Server->Port()));
    probe.Params().SetValue("DSAuthenticationUser", Server->User());
    probe.Params().SetValue("DSAuthenticationPassword", "wrong");
    try {
      // If this login were accepted, refusal would stay empty and the assertion below would stop
      // the test.
      probe.Open();
    } catch (const std::exception& e) {
      refusal = e.what();
    }
  }
  ASSERT_FALSE(refusal.empty()) << "the server accepted a wrong password";

  AnswerLogin(QString::fromStdString(Server->User()), "wrong", "127.0.0.1", Port());
  EXPECT_EQ(Program.Run(), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].Text, refusal);
  EXPECT_FALSE(Container().MyDSServer->Connected());
  EXPECT_FALSE(OnScreen(Main()));
}

TEST_F(MainFormServerTest, LoginOpensTheJobsBeforeTheWindowShowsAndClosingEndsWithZero) {
  std::optional<bool> onScreenWhenJobsOpened;
  // Notes only the first change that finds the dataset open; later ones are ignored because the
  // value is already set. That gives the order of events: the jobs open while the window is still
  // off screen.
  Main().DSJobs.OnDataChange = [&](TDataSource& source, TField*) {
    if (source.DataSet() && source.DataSet()->Active() && !onScreenWhenJobsOpened)
      onScreenWhenJobsOpened = OnScreen(Main());
  };
  AnswerLogin(QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()),
              "127.0.0.1", Port());
  CloseWhenRunning();
  EXPECT_EQ(Program.Run(), 0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(MainOnScreenDuringLogin, false);
  EXPECT_EQ(onScreenWhenJobsOpened, false);
  EXPECT_EQ(JobsOpenWhenRunning, true);
  EXPECT_EQ(MainOnScreenWhenRunning, true);
  // The records are held by the client dataset itself, so they can still be counted after the
  // connection is closed.
  EXPECT_GT(Container().CDSJobs->RecordCount(), 0);
  EXPECT_FALSE(Container().MyDSServer->Connected());
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Unapplied).empty());  // nothing to apply: no question
}

// Start-up makes only the pages' frames: the first page's controls come with the window, the
// others' once it is on screen, each linked to its data source.
TEST_F(MainFormServerTest, PagesGetTheirControlsWithTheWindowAndOnceItIsOnScreen) {
  TPageControl& pages = Main().PageControl1();
  auto built = [&pages](int i) { return qobject_cast<TDeferredPage*>(pages.widget(i))->Built(); };
  for (int i = 0; i < pages.count(); ++i) EXPECT_FALSE(built(i)) << i;
  std::optional<bool> firstBuiltWhenRunning;
  test::WhenConnected(Login(), Main(), [&] { firstBuiltWhenRunning = built(0); });
  auto allBuilt = [&pages, &built] {
    for (int i = 0; i < pages.count(); ++i)
      if (!built(i)) return false;
    return true;
  };
  AnswerLogin(QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()),
              "127.0.0.1", Port());
  // Looked at every few milliseconds while the loop runs; a minute at most.
  QElapsedTimer since;
  since.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &Main(), [&] {
    if (!Login().isVisible() && (allBuilt() || since.elapsed() > 60000)) Main().close();
  });
  poll.start(10);
  EXPECT_EQ(Program.Run(), 0);
  EXPECT_EQ(firstBuiltWhenRunning, true);
  EXPECT_TRUE(allBuilt());
  EXPECT_NE(pages.widget(2)->findChild<QPushButton*>("BTGetDepartament"), nullptr);
  EXPECT_EQ(pages.widget(1)->findChild<TDBGrid*>("DBGrid2")->DataSource(), &Main().DSEmployee);
  EXPECT_EQ(pages.widget(6)->findChild<TDBGrid*>("DBGrid4")->DataSource(), &Main().DSCopy);
}

// A login to a server that takes the connection (the kernel does) but never answers.
class MainFormStoppedServerTest : public MainFormServerTest {
 protected:
  struct TSeen {
    bool Shown = false, BoxesDisabled = false, CancelEnabled = false, WaitCursor = false;
    std::chrono::steady_clock::duration Took{};
    int ExitCode = -1;
  };
  TSeen LogIn(bool cancel) {
    TSeen seen;
    if (::testing::Test::IsSkipped()) return seen;
    Container().MyDSServer->SetReplyTimeout(std::chrono::seconds(5));
    Server->Signal(SIGSTOP);
    AnswerLogin(QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()),
                "127.0.0.1", Port());
    // The first event loop to run is the one that waits for the login.
    QTimer::singleShot(500, &Login(), [&] {
      seen.Shown = Login().isVisible();
      seen.BoxesDisabled = !Login().edUserName().isEnabled() && !Login().findChild<QPushButton*>("Button1")->isEnabled();
      auto* button = Login().findChild<QPushButton*>("Button2");
      seen.CancelEnabled = button->isEnabled();
      seen.WaitCursor = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
      if (cancel) button->click();
    });
    const auto start = std::chrono::steady_clock::now();
    seen.ExitCode = Program.Run();
    seen.Took = std::chrono::steady_clock::now() - start;
    Server->Signal(SIGCONT);
    EXPECT_TRUE(seen.Shown);
    EXPECT_TRUE(seen.BoxesDisabled);
    EXPECT_TRUE(seen.CancelEnabled);
    EXPECT_TRUE(seen.WaitCursor);
    EXPECT_EQ(seen.ExitCode, 1);
    EXPECT_FALSE(Login().isVisible());
    EXPECT_FALSE(OnScreen(Main()));
    EXPECT_FALSE(Container().MyDSServer->Connected());
    return seen;
  }
};

TEST_F(MainFormStoppedServerTest, TheDisabledDialogStaysUpAndTheLoginFailsWithinTheReplyTimeout) {
  const TSeen seen = LogIn(false);
  ASSERT_EQ(Errors().size(), 1u);
  // The whole sentence, as a call's error box shows it (the login's box adds no full stop).
  EXPECT_EQ(Errors()[0].Text, "The server 127.0.0.1:" + std::to_string(Server->Port()) +
                                  " has not answered for 5 s; the connection is closed.");
  EXPECT_LT(seen.Took, std::chrono::seconds(7));
}

TEST_F(MainFormStoppedServerTest, CancelWhileWaitingEndsAtOnceAsACancelledLogin) {
  const TSeen seen = LogIn(true);
  EXPECT_TRUE(Errors().empty());
  EXPECT_LT(seen.Took, std::chrono::seconds(4));
}

// Closing with changes not yet sent asks first: stay, discard, or apply through the pages.
class MainFormCloseTest : public MainFormServerTest {
 protected:
  void Login() {
    AnswerLogin(QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()),
                "127.0.0.1", Port());
  }
  /// Runs body once the window is up; Run's exit code. A window the body leaves open is a
  /// failure, and is closed discarding its changes so the test cannot hang.
  int RunWith(std::function<void()> body) {
    test::WhenConnected(*Program.FrmLogin, Main(), [this, body = std::move(body)] {
      body();
      QMetaObject::invokeMethod(
          &Main(),
          [this] {
            if (!Main().isVisible()) return;
            ADD_FAILURE() << "the window is still open";
            Dialogs.QueueUnapplied(TUnappliedChoice::Discard);
            Main().close();
          },
          Qt::QueuedConnection);
    });
    return Program.Run();
  }
  static void Rename(TClientDataSet& jobs, int id, const std::string& name) {
    for (jobs.First(); !jobs.Eof(); jobs.Next())
      if (jobs.FieldByName("JOBID")->AsInteger() == id) break;
    jobs.Edit();
    jobs.FieldByName("JOBNAME")->SetAsString(name);
  }
  /// Logs a second client in to the same server.
  void Connect(TDMClientContainer& other) {
    TNameValueList& params = other.MyDSServer->Params();
    params.SetValue("HostName", "127.0.0.1");
    params.SetValue("Port", std::to_string(Server->Port()));
    params.SetValue("DSAuthenticationUser", Server->User());
    params.SetValue("DSAuthenticationPassword", Server->Password());
  }
  /// The job's name as a second client reads it from the server.
  std::string ServerJobName(int id) {
    TDMClientContainer other;
    Connect(other);
    other.CDSJobs->Open();
    for (other.CDSJobs->First(); !other.CDSJobs->Eof(); other.CDSJobs->Next())
      if (other.CDSJobs->FieldByName("JOBID")->AsInteger() == id) return other.CDSJobs->FieldByName("JOBNAME")->AsString();
    return "<none>";
  }
};

TEST_F(MainFormCloseTest, StayKeepsTheWindowAndItsChangesAndDiscardClosesWithoutSending) {
  Login();
  std::optional<bool> visibleAfterStay;
  int changesAfterStay = -1;
  const int exitCode = RunWith([&] {
    // Still being edited when the window is told to close. The question must come up all the same,
    // so an unposted edit counts as a change.
    Rename(*Container().CDSJobs, 1, "Typed, not posted");
    Dialogs.QueueUnapplied(TUnappliedChoice::Stay);
    Main().close();
    visibleAfterStay = Main().isVisible();
    // Posting works only if staying has left the edit open. It then becomes the one recorded
    // change, hence the count of 1.
    Container().CDSJobs->Post();
    changesAfterStay = Container().CDSJobs->ChangeCount();
    Dialogs.QueueUnapplied(TUnappliedChoice::Discard);
    Main().close();
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(visibleAfterStay, true);
  EXPECT_EQ(changesAfterStay, 1);
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Unapplied).size(), 2u);
  // An answer left over would mean that one of the two closes did not ask.
  EXPECT_TRUE(Dialogs.AllAnswersUsed());
  // The name the server had from the start: neither the edit nor the post reached it.
  EXPECT_EQ(ServerJobName(1), "Nightly check");
}

TEST_F(MainFormCloseTest, ApplySendsEveryDatasetsChangesThroughThePagesAndCloses) {
  Login();
  const int exitCode = RunWith([&] {
    Rename(*Container().CDSJobs, 2, "Applied on closing");  // pending edit: posted by the page
    Container().CDSCountry->Open();  // as the master-detail page's Open does
    Container().CDSEmployee->Open();
    // Changes a second dataset, so that applying must cover more than the jobs page. Opening
    // leaves the first country current, which is why the check below reads the first record.
    Container().CDSCountry->Edit();
    Container().CDSCountry->FieldByName("CURRENCY")->SetAsString("Closing");
    Container().CDSCountry->Post();
    Dialogs.QueueUnapplied(TUnappliedChoice::Apply);
    Main().close();
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Exception).empty());
  EXPECT_EQ(ServerJobName(2), "Applied on closing");
  // Read through a separate client, since the program's own dataset would show the new currency
  // even if it had not been sent.
  TDMClientContainer other;
  Connect(other);
  other.CDSCountry->Open();
  other.CDSCountry->First();
  EXPECT_EQ(other.CDSCountry->FieldByName("CURRENCY")->AsString(), "Closing");
}

TEST_F(MainFormCloseTest, ARefusedChangeGoesToTheReconcileDialogAndTheWindowStaysOpen) {
  Login();
  std::optional<bool> visibleAfterApply;
  int changesAfterApply = -1;
  const int exitCode = RunWith([&] {
    // The program read job 3 before the other client changes it below. Its update is therefore
    // based on a name the server no longer holds, and that is what gets it refused.
    Rename(*Container().CDSJobs, 3, "Mine");
    Container().CDSJobs->Post();
    {  // someone else renames it first
      TDMClientContainer other;
      Connect(other);
      other.CDSJobs->Open();
      Rename(*other.CDSJobs, 3, "Theirs");
      other.CDSJobs->Post();
      // Sends the other client's change at once. It has to be on the server before the window
      // applies its own.
      other.CDSJobs->ApplyUpdates(-1);
    }
    Dialogs.QueueUnapplied(TUnappliedChoice::Apply);
    // Skipping leaves the refused change in the dataset, so ChangeCount stays 1 and the window
    // does not close.
    Dialogs.QueueReconcile(TReconcileAction::raSkip);
    Main().close();
    visibleAfterApply = Main().isVisible();
    changesAfterApply = Container().CDSJobs->ChangeCount();
    // The skipped change makes the next close ask again; discarding it lets Run end with 0.
    Dialogs.QueueUnapplied(TUnappliedChoice::Discard);
    Main().close();
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(visibleAfterApply, true);
  EXPECT_EQ(changesAfterApply, 1);
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Reconcile).size(), 1u);
  EXPECT_TRUE(Dialogs.AllAnswersUsed());
  EXPECT_EQ(ServerJobName(3), "Theirs");
}

TEST_F(MainFormServerTest, ServerClassWithoutTheJobsProviderFailsAfterConnectingAndClosesTheConnection) {
  // A server class the server offers, but one that has no jobs provider.
  Container().DSCMainServerModule->SetServerClassName("TLookupServerRDM");
  std::optional<bool> connectedAtError;
  // The connection is closed by the time Run returns, so its state has to be taken while the error
  // is being reported.
  Dialogs.OnError = [this, &connectedAtError] { connectedAtError = Container().MyDSServer->Connected(); };
  AnswerLogin(QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()),
              "127.0.0.1", Port());
  EXPECT_EQ(Program.Run(), 1);
  ASSERT_EQ(Errors().size(), 1u);
  // The message must name the provider that was not found, which shows that opening the jobs
  // failed and not the login.
  EXPECT_NE(Errors()[0].Text.find("DSPJob"), std::string::npos) << Errors()[0].Text;
  EXPECT_EQ(connectedAtError, true);  // the connection had opened; the jobs failed
  EXPECT_FALSE(Container().CDSJobs->Active());
  EXPECT_FALSE(OnScreen(Main()));
  EXPECT_FALSE(Container().MyDSServer->Connected());  // closed by the orderly end
}

TEST_F(MainFormServerTest, ServerGoneBeforeOkShowsTheErrorAndEndsWithOne) {
  Dialogs.QueueModal([this](QDialog&) {
    Server->Kill();
    Login().edUserName().setText(QString::fromStdString(Server->User()));
    Login().edPassowrd().setText(QString::fromStdString(Server->Password()));
    Login().edDSServer().setText("127.0.0.1");
    Login().edDSPort().setText(Port());
    Login().findChild<QPushButton*>("Button1")->click();
  });
  EXPECT_EQ(Program.Run(), 1);
  ASSERT_EQ(Errors().size(), 1u);
  // A whole sentence, as when a call meets the lost server (the login's box adds no full stop).
  EXPECT_EQ(Errors()[0].Text, "The data server at 127.0.0.1:" + Port().toStdString() + " cannot be reached.");
  EXPECT_FALSE(Container().MyDSServer->Connected());
}

// The server dies while the window is up: every press that needs it shows one error box and
// the window goes on working; closing it still ends the program normally.
TEST_F(MainFormServerTest, ServerKilledWhileRunningLeavesOneErrorBoxPerPressAndAUsableWindow) {
  struct TPress {
    const char* Page;
    const char* Button;
  };
  const TPress presses[] = {
      {"TabSheet1", "Button4"},           // a server method
      {"TabSheet3", "BTGetDepartament"},  // a reader returned by a server method
      {"TabSheet3", "Button8"},           // a method that changes the shared ordering
      {"TabSheet2", "Button2"},           // datasets opened through a provider
      {"TabSheet1", "Button4"},           // and the first one again
  };
  std::vector<size_t> boxesAfterPress;
  bool pageSwitched = false;
  QString dateBefore, dateAfter;
  AnswerLogin(QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()),
              "127.0.0.1", Port());
  test::WhenConnected(
      Login(), Main(),
      [&] {
        auto* label = Main().findChild<QWidget*>("TabSheet1")->findChild<QLabel*>("LBDateTime");
        Main().findChild<QWidget*>("TabSheet1")->findChild<QPushButton*>("Button4")->click();
        dateBefore = label ? label->text() : QString();
        Server->Kill();
        for (const TPress& p : presses) {
          // Shown first, as a user does: a page's controls may come only then.
          QWidget* page = Main().findChild<QWidget*>(p.Page);
          if (page) Main().PageControl1().setCurrentWidget(page);
          auto* button = page ? page->findChild<QPushButton*>(p.Button) : nullptr;
          if (!button) {
            ADD_FAILURE() << p.Page << "/" << p.Button << " not found";
            continue;
          }
          button->click();
          boxesAfterPress.push_back(Dialogs.Calls(TDialogKind::Exception).size());
        }
        dateAfter = label ? label->text() : QString();
        // Still usable: pages switch, and the queued close below is still delivered.
        Main().PageControl1().setCurrentIndex(0);
        pageSwitched = Main().PageControl1().currentIndex() == 0 && Main().isVisible();
        QMetaObject::invokeMethod(&Main(), [this] { Main().close(); }, Qt::QueuedConnection);
      });
  EXPECT_EQ(Program.Run(), 0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(boxesAfterPress, (std::vector<size_t>{1, 2, 3, 4, 5}));
  for (const TDialogCall& call : Dialogs.Calls(TDialogKind::Exception)) {
    EXPECT_EQ(call.Caption, "Data Server Client");
    EXPECT_FALSE(call.Text.empty());
  }
  EXPECT_FALSE(dateBefore.isEmpty());
  EXPECT_EQ(dateAfter, dateBefore);  // the failed calls left the shown date alone
  EXPECT_TRUE(pageSwitched);
  EXPECT_FALSE(Container().MyDSServer->Connected());
}


// Changes an earlier session left unapplied (it was killed) are offered at the next login.
class MainFormKeptTest : public MainFormCloseTest {
 protected:
  /// An earlier session of the same login: job 1 renamed and the first shown employee's
  /// last name changed, both posted, never applied; then it ends as a killed client would.
  void EarlierSession() {
    TDMClientContainer earlier;
    Connect(earlier);
    earlier.PendingChanges->SetFolder(TPendingChanges::DefaultFolder());
    ASSERT_EQ(earlier.PendingChanges->SetLogin(Server->User(), "127.0.0.1", std::to_string(Server->Port())).Count, 0);
    TDataSource countries;
    countries.SetDataSet(earlier.CDSCountry.get());
    earlier.SetEmployeeMasterSource(&countries);
    earlier.CDSJobs->Open();
    Rename(*earlier.CDSJobs, 1, "Kept job");
    earlier.CDSJobs->Post();
    earlier.CDSCountry->Open();
    earlier.CDSEmployee->Open();
    // A country of several employees: the others must come back beside the kept one.
    while (earlier.CDSEmployee->RecordCount() < 2 && !earlier.CDSCountry->Eof()) earlier.CDSCountry->Next();
    ASSERT_GT(earlier.CDSEmployee->RecordCount(), 1);
    EmployeesOfCountry = earlier.CDSEmployee->RecordCount();
    Country = earlier.CDSCountry->FieldByName("COUNTRY")->AsString();
    EmpNo = earlier.CDSEmployee->FieldByName("EMP_NO")->AsInteger();
    earlier.CDSEmployee->Edit();
    earlier.CDSEmployee->FieldByName("LAST_NAME")->SetAsString("Kept");
    earlier.CDSEmployee->Post();
    earlier.SetEmployeeMasterSource(nullptr);
  }
  static bool AnyJournal() {
    const std::filesystem::path folder = TPendingChanges::DefaultFolder();
    return std::filesystem::exists(folder) && !std::filesystem::is_empty(folder);
  }
  /// The employee's last name as a second client reads it from the server.
  std::string ServerLastName() {
    TDMClientContainer other;
    Connect(other);
    TDataSource countries;
    countries.SetDataSet(other.CDSCountry.get());
    other.SetEmployeeMasterSource(&countries);
    other.CDSCountry->Open();
    other.CDSEmployee->Open();
    for (other.CDSCountry->First(); !other.CDSCountry->Eof(); other.CDSCountry->Next()) {
      if (other.CDSCountry->FieldByName("COUNTRY")->AsString() != Country) continue;
      for (other.CDSEmployee->First(); !other.CDSEmployee->Eof(); other.CDSEmployee->Next())
        if (other.CDSEmployee->FieldByName("EMP_NO")->AsInteger() == EmpNo)
          return other.CDSEmployee->FieldByName("LAST_NAME")->AsString();
    }
    other.SetEmployeeMasterSource(nullptr);
    return "<none>";
  }
  int EmployeesOfCountry = 0;
  std::string Country;
  int EmpNo = 0;
};

TEST_F(MainFormKeptTest, ApplySendsTheKeptChangesBeforeTheWindowShows) {
  EarlierSession();
  ASSERT_TRUE(AnyJournal());
  Login();
  Dialogs.QueueKept(TKeptChoice::Apply);
  int changesWhenRunning = -1;
  EXPECT_EQ(RunWith([&] {
              changesWhenRunning = Container().CDSJobs->ChangeCount() + Container().CDSEmployee->ChangeCount();
              Main().close();
            }),
            0);
  const std::vector<TDialogCall> asked = Dialogs.Calls(TDialogKind::Kept);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Text.rfind("2 unapplied changes from ", 0), 0u) << asked[0].Text;
  EXPECT_NE(asked[0].Text.find(" were kept."), std::string::npos) << asked[0].Text;
  EXPECT_EQ(changesWhenRunning, 0);
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Exception).empty());
  EXPECT_EQ(ServerJobName(1), "Kept job");
  EXPECT_EQ(ServerLastName(), "Kept");
  EXPECT_FALSE(AnyJournal());
}

TEST_F(MainFormKeptTest, KeepPutsThemBackMarkedInTheGrids) {
  EarlierSession();
  Login();
  Dialogs.QueueKept(TKeptChoice::Keep);
  std::vector<bool> marked;
  int employees = -1, employeeChanges = -1;
  bool journalKept = false;
  EXPECT_EQ(RunWith([&] {
              auto* grid = Main().findChild<TDBGrid*>("DBGrid3");
              ASSERT_NE(grid, nullptr);
              for (int r = 0; r < grid->Model().rowCount(); ++r)
                marked.push_back(grid->Model().data(grid->Model().index(r, 0), Qt::BackgroundRole).isValid());
              TClientDataSet& countries = *Container().CDSCountry;
              for (countries.First(); !countries.Eof(); countries.Next())
                if (countries.FieldByName("COUNTRY")->AsString() == Country) break;
              employees = Container().CDSEmployee->RecordCount();  // the kept one and the others
              employeeChanges = Container().CDSEmployee->ChangeCount();
              journalKept = AnyJournal();
              Dialogs.QueueUnapplied(TUnappliedChoice::Discard);
              Main().close();
            }),
            0);
  ASSERT_FALSE(marked.empty());
  EXPECT_TRUE(marked[0]);  // job 1
  EXPECT_EQ(std::count(marked.begin(), marked.end(), true), 1);
  EXPECT_EQ(employees, EmployeesOfCountry);
  EXPECT_EQ(employeeChanges, 1);
  EXPECT_EQ(ServerJobName(1), "Nightly check");
  EXPECT_TRUE(journalKept);
  EXPECT_FALSE(AnyJournal());  // discarded on closing: undone, journals and all
}

TEST_F(MainFormKeptTest, DiscardAsksOnceMoreAndOnlyYesRemovesThem) {
  EarlierSession();
  for (const bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "confirmed" : "not confirmed");
    Dialogs.QueueKept(TKeptChoice::Discard);
    Dialogs.QueueConfirm(confirmed);
    Login();
    Main().FormShow(&Main());
    EXPECT_EQ(Dialogs.Calls(TDialogKind::ConfirmDelete).size(), confirmed ? 2u : 1u);
    EXPECT_EQ(Container().CDSJobs->ChangeCount(), confirmed ? 0 : 1);
    EXPECT_EQ(AnyJournal(), !confirmed);
    if (!confirmed) {  // kept: undone here, and left again by an earlier session
      Container().CDSJobs->CancelUpdates();
      Container().CDSEmployee->CancelUpdates();
      EXPECT_FALSE(AnyJournal());
      EarlierSession();
    }
  }
  EXPECT_EQ(ServerJobName(1), "Nightly check");
  EXPECT_TRUE(Dialogs.AllAnswersUsed());
}

}  // namespace
}  // namespace ds
