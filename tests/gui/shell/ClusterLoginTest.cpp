// The desktop client through a balancer: PostgreSQL, two servers on it and HAProxy in
// front, all started here. The client logs in with its own login dialog, calls a method and
// opens datasets through the one host and port; when its server dies, its next presses go
// on through the other server without an error box.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "WaitFor.h"
#include "container/DMClient.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ButtonedEdit.h"
#include "platform/ui/RecordingDialogService.h"
#include "shell/ClientProgram.h"
#include "shell/Login.h"
#include "shell/MainForm.h"
#include "support/DsServerProcess.h"
#include "support/WhenConnected.h"
#include "support/HaproxyProcess.h"
#include "support/PostgresProcess.h"

namespace ds {
namespace {

using Clock = std::chrono::steady_clock;
using test::WaitFor;

// Counts the logins a server has reported by searching its captured output for the message text.
// Each search resumes one character after the last match, so no match is counted twice. A change
// to the server's wording would make this return 0.
size_t Logins(const test::TDsServerProcess& server) {
  const std::string text = server.Output();
  size_t n = 0;
  for (size_t at = text.find("logged in from"); at != std::string::npos; at = text.find("logged in from", at + 1)) ++n;
  return n;
}

class ClusterLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(test::TDsServerProcess::BinaryPath())) GTEST_SKIP() << "dsserver is not built";
    // Both servers get the same database, which is why a dataset read through one can be compared
    // with the same dataset read through the other.
    const std::string uri = test::TPostgresProcess::Shared().CreateDatabase();
    std::vector<uint16_t> ports;
    for (int i = 0; i < 2; ++i) {
      test::TDsServerOptions options;
      options.StoreUri = uri;
      options.ExtraArgs = {"--threads", "2", "--verbose", "--throttle-addresses", "no"};
      // The servers start before the balancer, because the balancer is given the ports they ended
      // up with.
      Servers.push_back(std::make_unique<test::TDsServerProcess>(options));
      ports.push_back(Servers.back()->Port());
    }
    Balancer = std::make_unique<test::THaproxyProcess>(ports);
  }

  TFrmMain& Main() { return *Program.FrmMain; }
  TDMClientContainer& Container() { return *Program.DMClientContainer; }
  std::vector<size_t> AllLogins() const {
    std::vector<size_t> counts;
    for (const auto& server : Servers) counts.push_back(Logins(*server));
    return counts;
  }
  /// Presses a button of a page, as the user does: the page first, then the button.
  void Press(const char* page, const char* button) {
    // Shown first, as a user does: a page's controls may come only then.
    QWidget* sheet = Main().findChild<QWidget*>(page);
    if (sheet) Main().PageControl1().setCurrentWidget(sheet);
    auto* b = sheet ? sheet->findChild<QPushButton*>(button) : nullptr;
    if (!b) {
      ADD_FAILURE() << page << "/" << button << " not found";
      return;
    }
    b->click();
  }
  QString ShownDate() {
    auto* label = Main().findChild<QWidget*>("TabSheet1")->findChild<QLabel*>("LBDateTime");
    return label ? label->text() : QString();
  }

  std::vector<std::unique_ptr<test::TDsServerProcess>> Servers;
  std::unique_ptr<test::THaproxyProcess> Balancer;
  TRecordingDialogService Dialogs;
  // Member order matters: the recording service is in place before Program is built, and it is
  // removed only after Program is destroyed. The servers and the balancer, declared earlier still,
  // also outlive the client.
  TScopedDialogService Scope{Dialogs};
  int Argc = 1;
  char Name[16] = "dsclient";
  char* Argv[2] = {Name, nullptr};
  TClientProgram Program{Argc, Argv};
};

TEST_F(ClusterLoginTest, LogsInThroughTheBalancerAndGoesOnThroughTheOtherServerWhenItsServerDies) {
  const QString user = QString::fromStdString(Servers[0]->User());
  const QString password = QString::fromStdString(Servers[0]->Password());
  const QString port = QString::number(Balancer->Port());
  Dialogs.QueueModal([&](QDialog&) {
    Program.FrmLogin->edUserName().setText(user);
    Program.FrmLogin->edPassowrd().setText(password);
    Program.FrmLogin->edDSServer().setText("127.0.0.1");
    Program.FrmLogin->edDSPort().setText(port);
    Program.FrmLogin->findChild<QPushButton*>("Button1")->click();
  });

  std::vector<size_t> loginsAtStart;
  size_t first = Servers.size();
  QString dateBefore, dateAfter;
  int jobsBefore = -1, countriesBefore = -1, countriesAfter = -1;
  std::string renamedOnServer;
  size_t errorsBeforeKill = 0;
  test::WhenConnected(
      *Program.FrmLogin, Main(),
      [&] {
        // The login reached exactly one server; the first presses are served there.
        EXPECT_TRUE(WaitFor([&] {
          loginsAtStart = AllLogins();
          return loginsAtStart[0] + loginsAtStart[1] > 0;
        }));
        for (size_t i = 0; i < Servers.size(); ++i)
          if (loginsAtStart[i] > 0) first = i;
        jobsBefore = Container().CDSJobs->Active() ? Container().CDSJobs->RecordCount() : -1;
        Press("TabSheet1", "Button4");
        dateBefore = ShownDate();
        Press("TabSheet2", "Button2");
        countriesBefore = Container().CDSCountry->Active() ? Container().CDSCountry->RecordCount() : -1;
        Press("TabSheet2", "Button3");
        errorsBeforeKill = Dialogs.Calls(TDialogKind::Exception).size() + Dialogs.Calls(TDialogKind::Error).size();
        if (first >= Servers.size()) {
          Main().close();
          return;
        }

        Servers[first]->Kill();
        // The balancer closes the dead server's client link; from then on the client knows.
        EXPECT_TRUE(WaitFor([&] { return Container().MyDSServer->DBXConnection()->PeerHasClosed(); }))
            << "the balancer kept the dead link open";

        // The next presses connect again through the balancer and reach the other server.
        Press("TabSheet1", "Button4");
        dateAfter = ShownDate();
        Press("TabSheet2", "Button2");
        countriesAfter = Container().CDSCountry->Active() ? Container().CDSCountry->RecordCount() : -1;
        TClientDataSet& jobs = *Container().CDSJobs;
        jobs.First();
        jobs.Edit();
        jobs.FieldByName("JOBNAME")->SetAsString("Renamed after the failover");
        Press("TabSheet1", "ApplyUpdates");
        jobs.Close();
        jobs.Open();
        jobs.First();
        renamedOnServer = jobs.FieldByName("JOBNAME")->AsString();
        Main().close();
      });

  EXPECT_EQ(Program.Run(), 0);
  ASSERT_LT(first, Servers.size()) << "no server logged the client in";
  EXPECT_EQ(loginsAtStart[1 - first], 0u);
  EXPECT_GT(jobsBefore, 0);
  EXPECT_FALSE(dateBefore.isEmpty());
  EXPECT_GT(countriesBefore, 0);
  EXPECT_EQ(errorsBeforeKill, 0u);

  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Exception).empty()) << Dialogs.Calls(TDialogKind::Exception)[0].Text;
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Error).empty());
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Reconcile).empty());
  EXPECT_FALSE(dateAfter.isEmpty());
  EXPECT_EQ(countriesAfter, countriesBefore);
  EXPECT_EQ(renamedOnServer, "Renamed after the failover");
  EXPECT_GT(Logins(*Servers[1 - first]), 0u) << "the client did not reach the other server";
}

}  // namespace
}  // namespace ds
