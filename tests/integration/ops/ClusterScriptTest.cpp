// scripts/cluster.sh as an operator runs it: a server killed with SIGKILL comes back while
// calls through the balancer go on, "restart" restarts every server in turn, and SIGINT
// stops everything even when the script was started in the background.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "ChildProcess.h"
#include "FaultClients.h"
#include "OperatorHttp.h"
#include "TempFolder.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Runs the script with args in the environment of the test's cluster; SIGINT ignored as a
// shell's background job has it.
pid_t RunScript(const std::vector<std::string>& args, const std::filesystem::path& folder,
                const std::filesystem::path& log, uint16_t port) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGINT, SIG_IGN);
    ::setenv("DS_CLUSTER_DIR", (folder / "cluster").c_str(), 1);
    ::setenv("DS_CLUSTER_PORT", std::to_string(port).c_str(), 1);
    ::setenv("DS_PASSWORD_FILE", (folder / "password").c_str(), 1);
    ::setenv("DS_CLUSTER_BUILD", "no", 1);
    ::setenv("DS_CLUSTER_BIN", DS_BUILD_DIR, 1);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<std::string> all{"/bin/bash", DS_SOURCE_DIR "/scripts/cluster.sh"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int WaitExit(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  const auto deadline = Clock::now() + limit;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t PidIn(const std::filesystem::path& file) {
  const std::string text = ReadWholeFile(file);
  return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

TEST(ClusterScriptTest, AKilledServerComesBackARollingRestartAndSigintInTheBackground) {
  TTempFolder folder("ds-cluster");
  ::chmod(folder.Path().c_str(), 0755);  // PostgreSQL runs as another user when this is root
  std::ofstream(folder.Path() / "password") << "cluster-password\n";
  ::chmod((folder.Path() / "password").c_str(), 0644);
  const auto log = folder.Path() / "cluster.log";
  const auto run = folder.Path() / "cluster" / "run";
  // Below the ephemeral range (the script gives its servers the ports after it): no
  // connection of another test takes them meanwhile.
  uint16_t port = static_cast<uint16_t>(20000 + (::getpid() % 50) * 200);
  while (Accepts(port)) port = static_cast<uint16_t>(port + 200);
  // PostgreSQL's port too, which the script keeps in its folder: another run of this test
  // (the other build) may run at the same time.
  std::filesystem::create_directories(folder.Path() / "cluster");
  std::ofstream(folder.Path() / "cluster" / "pg-port") << port + 50 << "\n";
  const pid_t cluster = RunScript({"--threads", "2", "3"}, folder.Path(), log, port);
  struct TStop {
    pid_t Pid;
    ~TStop() {
      if (::kill(Pid, SIGTERM) == 0) WaitExit(Pid, std::chrono::seconds(60));
    }
  } stopAtEnd{cluster};
  ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(log).find("log in as") != std::string::npos || ::kill(cluster, 0) != 0 ||
                                   ReadWholeFile(log).find("cluster: stopping") != std::string::npos; },
                      std::chrono::seconds(120)) &&
              ReadWholeFile(log).find("log in as") != std::string::npos)
      << ReadWholeFile(log);
  EXPECT_NE(ReadWholeFile(log).find("max_connections 32"), std::string::npos) << ReadWholeFile(log);

  auto connection = NewConnection(port, "user", "cluster-password");
  const auto call = [&] {
    connection->Open();
    TDSServerMethodsClient(connection->DBXConnection()).GetServerDateTime();
  };
  ASSERT_NO_THROW(call());

  const pid_t killed = PidIn(run / "server2.pid");
  ASSERT_GT(killed, 0);
  ::kill(killed, SIGKILL);
  for (int i = 0; i < 6; ++i) {
    try {
      call();
    } catch (const std::exception&) {
      call();  // the one connection that was on the killed server: the next request goes on
    }
  }
  EXPECT_TRUE(WaitFor([&] { return ReadWholeFile(log).find("dsserver 2 was killed by signal 9") != std::string::npos; },
                      std::chrono::seconds(20)));
  EXPECT_TRUE(WaitFor([&] { const pid_t now = PidIn(run / "server2.pid"); return now > 0 && now != killed; },
                      std::chrono::seconds(20)));

  const pid_t restart = RunScript({"restart"}, folder.Path(), folder.Path() / "restart.log", port);
  EXPECT_EQ(WaitExit(restart, std::chrono::seconds(180)), 0) << ReadWholeFile(folder.Path() / "restart.log");
  EXPECT_NE(ReadWholeFile(folder.Path() / "restart.log").find("every dsserver restarted"), std::string::npos);
  EXPECT_NO_THROW(call());
  connection.reset();

  std::vector<pid_t> servers;
  for (int i = 1; i <= 3; ++i) servers.push_back(PidIn(run / ("server" + std::to_string(i) + ".pid")));
  ::kill(cluster, SIGINT);
  EXPECT_GE(WaitExit(cluster, std::chrono::seconds(60)), 0) << "SIGINT did not stop the cluster";
  for (pid_t pid : servers) EXPECT_NE(::kill(pid, 0), 0) << "dsserver " << pid << " still runs";
  EXPECT_FALSE(Accepts(port));
  EXPECT_NE(ReadWholeFile(log).find("cluster: stopping"), std::string::npos) << ReadWholeFile(log);
}

}  // namespace
}  // namespace ds::test
