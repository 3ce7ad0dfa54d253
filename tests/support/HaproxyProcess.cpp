/*
 * Writes a HAProxy configuration for a list of loopback ports, runs HAProxy on it in the
 * foreground and sends commands to its admin socket. The constructor picks a free port, starts the
 * child and polls until that port accepts, so a constructed object is ready for clients.
 * Configuration, log and socket share one temporary folder, so the destructor ends the child
 * before removing it.
 */
#include "HaproxyProcess.h"
#include "TempFolder.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace ds::test {
namespace {

std::string Config(uint16_t port, const std::vector<uint16_t>& servers, int checkMs,
                   const std::vector<uint16_t>& healthPorts, const std::filesystem::path& socket) {
  std::string text =
      "global\n"
      "  maxconn 2000\n"
      "  stats socket " + socket.string() + " mode 600 level admin\n"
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
  // Without health ports, "check" alone means a plain TCP connect.
  if (!healthPorts.empty()) text += "  option httpchk GET /health\n  http-check expect status 200\n";
  for (size_t i = 0; i < servers.size(); ++i) {
    text += "  server s" + std::to_string(i + 1) + " 127.0.0.1:" + std::to_string(servers[i]) + " check";
    if (i < healthPorts.size()) text += " port " + std::to_string(healthPorts[i]);
    text += "\n";
  }
  return text;
}

}  // namespace

THaproxyProcess::THaproxyProcess(const std::vector<uint16_t>& servers, int checkMs)
    : THaproxyProcess(servers, checkMs, {}) {}

THaproxyProcess::THaproxyProcess(const std::vector<uint16_t>& servers, int checkMs,
                                 const std::vector<uint16_t>& healthPorts) {
  FFolder = MakeTempFolder("ds-haproxy");
  ::chmod(FFolder.c_str(), 0755);
  const TRunAs user = TRunAs::ForServers();
  // HAProxy makes its admin socket as the user it runs as.
  const std::filesystem::path run = FFolder / "run";
  std::filesystem::create_directory(run);
  user.Own(run);
  // The free port is not held, so another program may take it before HAProxy binds; each attempt
  // picks a new one and rewrites the configuration.
  for (int attempt = 0; attempt < 5; ++attempt) {
    FPort = FreeLoopbackPort();
    const std::filesystem::path config = FFolder / "haproxy.cfg";
    std::ofstream(config, std::ios::trunc) << Config(FPort, servers, checkMs, healthPorts, run / "admin.sock");
    ::chmod(config.c_str(), 0644);
    const std::filesystem::path log = FFolder / "haproxy.log";
    // Emptied for each attempt, so the error below shows the last attempt's output.
    std::ofstream(log, std::ios::trunc).close();
    user.Own(log);
    FProcess = std::make_unique<TChildProcess>(
        std::vector<std::string>{"/usr/sbin/haproxy", "-db", "-f", config.string()}, log, user);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A child that exits early ends the wait at once instead of using up the 20 seconds.
    while (std::chrono::steady_clock::now() < deadline && FProcess->Running()) {
      if (Accepts(FPort)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FProcess.reset();
  }
  // Read before the folder goes, since the log lies in it.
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

std::string THaproxyProcess::Command(const std::string& line) const {
  const std::string path = (FFolder / "run" / "admin.sock").string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("Cannot make a socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= keeps one byte for the closing zero, which the zeroed address already holds.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("Socket path too long: " + path);
  std::copy(path.begin(), path.end(), address.sun_path);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
      char buffer[4096];
      // HAProxy closes the connection after answering one command, which ends this loop. A failed
      // connect or a short write gives an empty answer, not an exception.
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

std::string THaproxyProcess::Output() const { return ReadWholeFile(FFolder / "haproxy.log"); }

}  // namespace ds::test
