/*
 * Looks a stored job up, checks its command against the built-in list, runs it and logs the
 * result. The log entry is written last, so a run that raises an error leaves none.
 */
#include "server/classes/JobRunner.h"

#include "platform/sys/StrUtils.h"

namespace ds::server {

const std::vector<std::string_view>& TJobRunner::Commands() {
  static const std::vector<std::string_view> commands{"noop", "count-employees", "count-departments", "analyze"};
  return commands;
}

// Expects a name from Commands(), which Run has checked. Whatever matches no test falls through to
// Analyze, so a name added to the list needs its own branch here.
std::string TJobRunner::RunCommand(std::string_view command) {
  if (command == "noop") return "nothing to do";
  if (command == "count-employees") return std::to_string(FStore->CountRows(EmployeeTable())) + " employees";
  if (command == "count-departments") return std::to_string(FStore->CountRows(DepartmentTable())) + " departments";
  FStore->Analyze();
  return "statistics refreshed";
}

std::string TJobRunner::Run(int32_t jobId, const TAuditEntry* audit) {
  const std::string id = std::to_string(jobId);
  std::optional<TJobRecord> job = FStore->FindJob(jobId);
  if (!job) throw EJobError(FormatS("Job %s does not exist", {id}));
  if (!job->Cmd || Trim(*job->Cmd).empty()) throw EJobError(FormatS("Job %s has no command to run", {id}));
  // Blanks around the stored command are dropped, so " noop " runs as "noop"; case still matters.
  const std::string command = Trim(*job->Cmd);
  bool known = false;
  for (auto name : Commands()) known = known || name == command;
  // The command text is shown cut short: it is stored data, not ours.
  if (!known) throw EJobError(FormatS("Job %s has an unknown command '%s'", {id, command.substr(0, 60)}));
  std::string result = RunCommand(command);
  if (!audit) {
    FStore->LogJobRun({jobId, command, result});
    return result;
  }
  // The caller's entry is const, so the job details go into a copy.
  TAuditEntry entry = *audit;
  entry.Detail = "job=" + id + " command=" + command;
  FStore->LogJobRun({jobId, command, result}, &entry);
  return result;
}

}  // namespace ds::server
