#include <gtest/gtest.h>

#include <QPushButton>
#include <QTabWidget>
#include <QWindow>

#include <filesystem>
#include <memory>
#include <optional>

#include "container/DMClient.h"
#include "platform/db/ClientDataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/ButtonedEdit.h"
#include "platform/ui/RecordingDialogService.h"
#include "shell/ClientProgram.h"
#include "shell/Login.h"
#include "shell/MainForm.h"
#include "support/DsServerProcess.h"

namespace ds {
namespace {

bool OnScreen(QWidget& w) { return w.windowHandle() && w.windowHandle()->isVisible(); }

class MainFormTest : public ::testing::Test {
 protected:
  TFrmMain& Main() { return *Program.FrmMain; }
  TFrmLogin& Login() { return *Program.FrmLogin; }
  TDMClientContainer& Container() { return *Program.DMClientContainer; }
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
    QMetaObject::invokeMethod(
        &Main(),
        [this] {
          JobsOpenWhenRunning = Container().CDSJobs->Active();
          MainOnScreenWhenRunning = OnScreen(Main());
          Main().close();
        },
        Qt::QueuedConnection);
  }

  TRecordingDialogService Dialogs;
  TScopedDialogService Scope{Dialogs};
  int Argc = 1;
  char Name[16] = "dsclient";
  char* Argv[2] = {Name, nullptr};
  TClientProgram Program{Argc, Argv};
  std::optional<bool> MainOnScreenDuringLogin, JobsOpenWhenRunning, MainOnScreenWhenRunning;
};

TEST_F(MainFormTest, TheFrameHasItsCaptionSizeAndSevenPages) {
  EXPECT_EQ(Program.Application().Title(), "DeduDidi Rozava Ririzar - Aza32");
  EXPECT_TRUE(Program.Application().MainFormOnTaskBar());
  EXPECT_EQ(Program.Application().MainForm(), &Main());
  EXPECT_EQ(Main().windowTitle(), "VaziRuzi Dovezu");
  EXPECT_EQ(Main().size(), QSize(793, 529));
  EXPECT_EQ(Main().font().pixelSize(), 13);
  EXPECT_FALSE(Main().isVisible());
  EXPECT_FALSE(Login().isVisible());

  QTabWidget& pages = Main().PageControl1();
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
  EXPECT_EQ(Container().CDSEmployee->MasterSource(), &Main().DSCountry);
  EXPECT_EQ(Main().callback, nullptr);
  EXPECT_FALSE(Container().MyDSServer->Connected());
}

TEST_F(MainFormTest, CancelledLoginEndsWithOneAndTouchesNothing) {
  const std::vector<std::string> stored = Container().MyDSServer->Params().Lines();
  Dialogs.QueueModal([this](QDialog&) {
    MainOnScreenDuringLogin = OnScreen(Main());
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
  AnswerLogin("user", "secret", " localhost", "abc");
  EXPECT_EQ(Program.Run(), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].Text, "'abc' is not a valid integer value");  // no full stop added
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Exception).empty());
  EXPECT_FALSE(OnScreen(Main()));
  EXPECT_FALSE(Container().MyDSServer->Connected());
  // The four values as typed; the stored entries replaced in place, the others appended.
  const std::vector<std::string> expected = {"DriverUnit=DBXDataSnap", "DSAuthenticationUser=user",
                                             "DSAuthenticationPassword=secret", "HostName= localhost",
                                             "Port=abc"};
  EXPECT_EQ(Container().MyDSServer->Params().Lines(), expected);
}

TEST_F(MainFormTest, EmptyPortRemovesThePortEntry) {
  Container().MyDSServer->Params().SetValue("Port", "1");
  AnswerLogin("user", "secret", "127.0.0.1", "");
  Program.Run();
  EXPECT_FALSE(Container().MyDSServer->Params().HasName("Port"));
}

class MainFormServerTest : public MainFormTest {
 protected:
  void SetUp() override {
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
    TSQLConnection probe;
    probe.Params().SetValue("HostName", "127.0.0.1");
    probe.Params().SetValue("Port", std::to_string(Server->Port()));
    probe.Params().SetValue("DSAuthenticationUser", Server->User());
    probe.Params().SetValue("DSAuthenticationPassword", "wrong");
    try {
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
  EXPECT_GT(Container().CDSJobs->RecordCount(), 0);
  EXPECT_FALSE(Container().MyDSServer->Connected());
}

}  // namespace
}  // namespace ds
