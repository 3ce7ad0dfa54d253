#pragma once
#include <mutex>
#include <string>

namespace ds::server {

/// A line logger to stderr, safe from any thread. Never pass it passwords, proofs, keys or
/// verifiers: they are not filtered.
class TServerLog {
 public:
  /// Quiet: only warnings and errors.
  explicit TServerLog(bool verbose = false) : FVerbose(verbose) {}
  void Info(const std::string& line);
  void Warn(const std::string& line);
  void Error(const std::string& line);

 private:
  void Write(const char* level, const std::string& line);
  bool FVerbose;
  std::mutex FMutex;
};

}  // namespace ds::server
