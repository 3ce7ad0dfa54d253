#pragma once
// Runs a stored job. A job names one of a few built-in commands; nothing else is run,
// and never through a shell.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/Exceptions.h"
#include "server/store/SampleRecords.h"

namespace ds::server {

/// A job that does not exist or does not name a built-in command.
DS_DECLARE_EXCEPTION(EJobError, Exception);

/// Runs jobs by id and logs each run in the store.
class TJobRunner {
 public:
  explicit TJobRunner(std::shared_ptr<ISampleRecords> store) : FStore(std::move(store)) {}
  /// Runs the job's command and returns what it reported; EJobError for an unknown job
  /// or command. audit, when given, is recorded with the run's log entry, its detail given
  /// the job and its command.
  std::string Run(int32_t jobId, const TAuditEntry* audit = nullptr);
  /// The built-in command names.
  static const std::vector<std::string_view>& Commands();

 private:
  std::string RunCommand(std::string_view command);
  std::shared_ptr<ISampleRecords> FStore;
};

}  // namespace ds::server
