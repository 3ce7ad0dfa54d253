/*
 * Runs a PostgreSQL formation for a test by driving one shell script in two ways. The constructor
 * keeps a long-lived "run" process going, and the other operations start the script again with a
 * short command on the same folder "f". Start() polls until the script has written the store URI
 * and "in-sync" succeeds, so a constructed object is ready for use. The destructor stops the
 * process before it removes the folder.
 */
#include "FailoverFormation.h"

#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace ds::test {
namespace {

// A text of only spaces and newlines becomes empty, which Start() takes as no URI yet.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// DS_FAILOVER_NODES=3 runs the formation with a second standby.
std::string Nodes() {
  const char* nodes = std::getenv("DS_FAILOVER_NODES");
  return nodes && std::string(nodes) == "3" ? "3" : "2";
}

}  // namespace

TFailoverFormation::TFailoverFormation() : FUser(TRunAs::ForServers()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "ds-failover-XXXXXX").string();
  // mkdtemp writes the real name over the X's in place, so the pattern must be a writable string.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a temporary folder");
  FFolder = pattern;
  FUser.Own(FFolder);
  // A copy the unprivileged user can surely read, wherever the source tree lies.
  std::filesystem::copy_file(std::filesystem::path(DS_SOURCE_DIR) / "scripts" / "cluster-ha.sh", FFolder / "cluster-ha.sh");
  ::chmod((FFolder / "cluster-ha.sh").c_str(), 0755);
  FUser.Own(FFolder / "cluster-ha.sh");
  std::string output;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Start()) return;
    // Taken now because the next Start() empties the log and the removal below deletes it.
    output = Log();
    FScript.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder / "f", ignored);
    // Another program took one of the ports between the script's look and PostgreSQL's bind.
    if (output.find("already in use") == std::string::npos) break;
  }
  // A constructor that throws gets no destructor call, so the folder is removed here.
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
  throw std::runtime_error("The failover formation did not start:\n" + output);
}

bool TFailoverFormation::Start() {
  const std::filesystem::path log = FFolder / "script.log";
  // Emptied for each attempt, so that "already in use" from an earlier one cannot cause another
  // retry.
  std::ofstream(log, std::ios::trunc).close();
  FUser.Own(log);
  // Below the kernel's range for outgoing connections, where the many clients of other
  // tests take their ports.
  std::random_device random;
  // Gives 20000 to 31999.
  const int firstPort = 20000 + static_cast<int>(random() % 12000);
  FScript = std::make_unique<TChildProcess>(
      std::vector<std::string>{"/bin/bash", (FFolder / "cluster-ha.sh").string(), "run", (FFolder / "f").string()},
      log, FUser,
      std::vector<std::pair<std::string, std::string>>{{"DS_HA_FIRST_PORT", std::to_string(firstPort)},
                                                       {"DS_HA_FAST_DISK", "1"},
                                                       {"DS_HA_NODES", Nodes()}});
  const std::filesystem::path uriFile = FFolder / "f" / "store-uri";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  // A script that exits ends the wait at once, so a port clash is retried without waiting out the
  // 240 s.
  while (std::chrono::steady_clock::now() < deadline && FScript->Running()) {
    FStoreUri = Trimmed(ReadWholeFile(uriFile));
    if (!FStoreUri.empty() && InSync()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

TFailoverFormation::~TFailoverFormation() {
  // The script stops the nodes and the monitor on SIGTERM.
  if (FScript) FScript->Stop(SIGTERM, std::chrono::seconds(90));
  FScript.reset();
  // DS_FAILOVER_KEEP=1 keeps the formation's folder (data, logs) to look at afterwards.
  const char* keep = std::getenv("DS_FAILOVER_KEEP");
  if (keep && std::string(keep) == "1") {
    std::fprintf(stderr, "failover: the formation's folder is kept: %s\n", FFolder.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
}

std::pair<int, std::string> TFailoverFormation::Run(const std::string& command) const {
  return RunToEnd({"/bin/bash", (FFolder / "cluster-ha.sh").string(), command, (FFolder / "f").string()}, FUser);
}

// libpq tries the URI's hosts in turn, and PQport names the one that accepted the session.
uint16_t TFailoverFormation::PrimaryPort() const {
  PGconn* conn = PQconnectdb(FStoreUri.c_str());
  uint16_t port = 0;
  if (PQstatus(conn) == CONNECTION_OK) port = static_cast<uint16_t>(std::stoi(PQport(conn)));
  // Needed after a failed connection too, since PQconnectdb still allocates the object.
  PQfinish(conn);
  return port;
}

void TFailoverFormation::KillPrimary() const {
  auto [status, output] = Run("kill-primary");
  if (status != 0) throw std::runtime_error("kill-primary failed:\n" + output);
}

// Any non-zero exit counts as not in sync, so callers can poll this without handling errors.
bool TFailoverFormation::InSync() const { return Run("in-sync").first == 0; }

void TFailoverFormation::Switchover() const {
  auto [status, output] = Run("switchover");
  if (status != 0) throw std::runtime_error("The switchover failed:\n" + output);
}

std::string TFailoverFormation::Log() const { return ReadWholeFile(FFolder / "script.log"); }

}  // namespace ds::test
