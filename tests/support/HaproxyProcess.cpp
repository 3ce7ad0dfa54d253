/*
 * Puts a real HAProxy in front of the given loopback ports. The constructor writes a configuration
 * with a free port into a temporary folder, starts the program and polls the port until a
 * connection is accepted; a start that fails is repeated with a new port. The log lives in the
 * same folder, so it is read before the folder goes.
 */
#include "HaproxyProcess.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace ds::test {
namespace {

std::string Config(uint16_t port, const std::vector<uint16_t>& servers, int checkMs) {
  std::string text =
      "global\n"
      "  maxconn 2000\n"
      "defaults\n"
      "  mode tcp\n"
      "  timeout connect 2s\n"
      "  timeout client 1h\n"
      "  timeout server 1h\n"
      // A connection that finds its server dead is tried again on another one.
      "  retries 2\n"
      "  option redispatch\n"
      "frontend dsclients\n"
      "  bind 127.0.0.1:" + std::to_string(port) + "\n"
      "  default_backend dsservers\n"
      "backend dsservers\n"
      "  balance roundrobin\n"
      "  default-server inter " + std::to_string(checkMs) + "ms fall 2 rise 1\n";
  for (size_t i = 0; i < servers.size(); ++i)
    text += "  server s" + std::to_string(i + 1) + " 127.0.0.1:" + std::to_string(servers[i]) + " check\n";
  return text;
}

}  // namespace

THaproxyProcess::THaproxyProcess(const std::vector<uint16_t>& servers, int checkMs) {
  // mkdtemp overwrites the X's in place, so it needs a writable string, which then holds the real
  // folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "ds-haproxy-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a temporary folder");
  FFolder = pattern;
  ::chmod(FFolder.c_str(), 0755);
  const TRunAs user = TRunAs::ForServers();
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The port is free when asked for but not reserved; another program may take it before HAProxy
    // binds, hence a new one per attempt.
    FPort = FreeLoopbackPort();
    const std::filesystem::path config = FFolder / "haproxy.cfg";
    std::ofstream(config, std::ios::trunc) << Config(FPort, servers, checkMs);
    ::chmod(config.c_str(), 0644);
    const std::filesystem::path log = FFolder / "haproxy.log";
    // The log must exist and belong to the server's user before the start. Emptying it leaves just
    // the last attempt's output for the error.
    std::ofstream(log, std::ios::trunc).close();
    user.Own(log);
    FProcess = std::make_unique<TChildProcess>(
        std::vector<std::string>{"/usr/sbin/haproxy", "-db", "-f", config.string()}, log, user);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && FProcess->Running()) {
      if (Accepts(FPort)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FProcess.reset();
  }
  const std::string output = Output();
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
  throw std::runtime_error("HAProxy did not start:\n" + output);
}

THaproxyProcess::~THaproxyProcess() {
  FProcess.reset();
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
}

std::string THaproxyProcess::Output() const { return ReadWholeFile(FFolder / "haproxy.log"); }

}  // namespace ds::test
