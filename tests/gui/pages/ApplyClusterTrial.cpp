// A trial on a running scripts/cluster.sh, not part of the test suite (scripts/apply-trials.sh
// runs it): the jobs page edits job 1 and presses ApplyUpdates while another session holds
// the row locked in PostgreSQL, and the balancer is killed (and restarted by the cluster)
// meanwhile. The user must be told the truth: never a conflict with their own change.
//   DS_TRIAL_PORT, DS_TRIAL_USER, DS_TRIAL_PASSWORD_FILE  the cluster's balancer and login
//   DS_TRIAL_STORE      the PostgreSQL URI (psql holds the lock through it)
//   DS_TRIAL_HAPROXY_PID  the file holding the balancer's process id
//   DS_TRIAL_ROUNDS     rounds (default 20)
#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "container/DMClient.h"
#include "pages/ServerMethodsPage.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/RecordingDialogService.h"
#include "platform/ui/ReconcileErrorDialog.h"

namespace ds {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

void Connect(TDMClientContainer& container) {
  TNameValueList& params = container.MyDSServer->Params();
  params.SetValue("HostName", "127.0.0.1");
  params.SetValue("Port", Env("DS_TRIAL_PORT"));
  params.SetValue("DSAuthenticationUser", Env("DS_TRIAL_USER"));
  params.SetValue("DSAuthenticationPassword", FileText(Env("DS_TRIAL_PASSWORD_FILE")));
}

void GoToJob(TDataSet& jobs, int32_t id) {
  for (jobs.First(); !jobs.Eof(); jobs.Next())
    if (jobs.FieldByName("JOBID")->AsInteger() == id) return;
  throw EInvalidOperation("no job " + std::to_string(id));
}

std::string ServerDescription() {
  for (int attempt = 0;; ++attempt) {
    try {
      TDMClientContainer reader;
      Connect(reader);
      reader.CDSJobs->Open();
      GoToJob(*reader.CDSJobs, 1);
      return reader.CDSJobs->FieldByName("DESCRIPTION")->AsString();
    } catch (const EDSTransportError&) {
      if (attempt == 30) throw;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
}

// Holds job 1 locked for a while in a session of its own, and kills the balancer meanwhile.
std::thread LockAndKillTheBalancer() {
  return std::thread([] {
    const std::string psql = "/usr/lib/postgresql/15/bin/psql -qAt \"" + Env("DS_TRIAL_STORE") +
                             "\" -c \"BEGIN; SELECT 1 FROM JOB WHERE JOBID = 1 FOR UPDATE; SELECT pg_sleep(3); COMMIT;\" "
                             ">/dev/null 2>&1 &";
    if (std::system(psql.c_str()) != 0) std::cerr << "trial: psql did not start\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const pid_t haproxy = static_cast<pid_t>(std::stol(FileText(Env("DS_TRIAL_HAPROXY_PID"))));
    ::kill(haproxy, SIGKILL);
  });
}

TEST(ApplyClusterTrial, TheUserSeesTheTruthAfterTheBalancerDiesDuringAnApply) {
  if (Env("DS_TRIAL_PORT").empty()) GTEST_SKIP() << "no cluster given (DS_TRIAL_PORT)";
  const int rounds = Env("DS_TRIAL_ROUNDS").empty() ? 20 : std::stoi(Env("DS_TRIAL_ROUNDS"));
  int truthful = 0;
  for (int round = 1; round <= rounds; ++round) {
    TRecordingDialogService dialogs;
    TScopedDialogService scope{dialogs};
    TDMClientContainer container;
    Connect(container);
    container.ReconcileErrorDialogFactory = [] { return std::make_unique<TReconcileErrorDialog>(); };
    container.OnShowMessage = [](const std::string& text) { ShowMessage(text); };
    TDataSource dsJobs;
    dsJobs.SetDataSet(container.CDSJobs.get());
    TServerMethodsPage page;
    page.show();
    page.SetContainer(&container);
    page.SetDataSource(dsJobs);
    container.CDSJobs->Open();
    GoToJob(*container.CDSJobs, 1);
    const std::string mine = "trial round " + std::to_string(round) + " at " +
                             std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    container.CDSJobs->Edit();
    container.CDSJobs->FieldByName("DESCRIPTION")->SetAsString(mine);
    container.CDSJobs->Post();
    auto* apply = page.findChild<QAbstractButton*>("ApplyUpdates");
    ASSERT_NE(apply, nullptr);
    std::thread trouble = LockAndKillTheBalancer();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the lock is taken first
    apply->click();
    trouble.join();
    // The user presses again until the server can be reached (the balancer is back in a second).
    for (int press = 0; press < 30 && container.CDSJobs->ChangeCount() > 0; ++press) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      apply->click();
    }
    std::string seen;
    for (const TDialogCall& call : dialogs.Calls())
      seen += std::string(call.Kind == TDialogKind::Reconcile ? "[reconcile] " : "") + call.Text + " | ";
    const bool noConflict = dialogs.Calls(TDialogKind::Reconcile).empty();
    const std::string stored = ServerDescription();
    const bool stored1 = stored == mine;
    const bool settled = container.CDSJobs->ChangeCount() == 0;
    const bool ok = noConflict && stored1 && settled;
    truthful += ok ? 1 : 0;
    std::cout << "round " << round << ": " << (ok ? "truth" : "WRONG") << "; the user saw: " << seen << "\n";
    EXPECT_TRUE(ok) << "stored: " << stored;
  }
  std::cout << truthful << " of " << rounds << " rounds told the truth\n";
}

}  // namespace
}  // namespace ds
