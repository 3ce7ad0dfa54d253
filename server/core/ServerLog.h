#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace ds::server {

/// A line logger to stderr, safe from any thread. Every line is escaped (EscapeForLog), so
/// text from clients cannot forge lines. Never pass it passwords, proofs, keys or
/// verifiers: they are not filtered.
class TServerLog {
 public:
  /// Quiet: only warnings and errors.
  explicit TServerLog(bool verbose = false) : FVerbose(verbose) {}
  void Info(const std::string& line);
  void Warn(const std::string& line);
  void Error(const std::string& line);
  /// A warning of a kind that clients can cause at will (failed logins, broken frames):
  /// at most a few lines of one kind per interval; the next line after a quiet spell says
  /// how many were left out.
  void WarnLimited(const std::string& kind, const std::string& line);
  /// An info line (only when verbose) of a kind that comes with every request, limited in
  /// the same way to lines per interval.
  void InfoLimited(const std::string& kind, const std::string& line, int lines);
  /// True when info lines are written.
  bool Verbose() const { return FVerbose; }

  /// Lines of one kind let through per interval.
  static constexpr int kLimitedLines = 5;
  static constexpr std::chrono::seconds kLimitInterval{10};

 private:
  struct TLimit {
    std::chrono::steady_clock::time_point Start;
    int Lines = 0;
    long Suppressed = 0;
  };
  void Limited(const char* level, const std::string& kind, const std::string& line, int lines);
  void Write(const char* level, const std::string& line);
  bool FVerbose;
  std::mutex FMutex;
  std::mutex FLimitMutex;
  std::map<std::string, TLimit> FLimits;
};

}  // namespace ds::server
