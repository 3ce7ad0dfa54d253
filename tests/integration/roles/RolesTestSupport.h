#pragma once
// What the role and audit tests share: the store arguments of a server's commands, the audit
// trail as lines, and dscli run with its passwords in the environment.
#include <string>
#include <utility>
#include <vector>

#include "DsServerProcess.h"

namespace ds::test {

/// "--db FILE" or "--store URI" for a server's store, for dsserver's commands on it.
std::vector<std::string> StoreArgs(const TDsServerProcess& server, const std::string& storeUri);
/// Runs "dsserver COMMAND <store> more..."; returns the exit status and output.
std::pair<int, std::string> RunStoreCommand(const std::string& command, const TDsServerProcess& server,
                                            const std::string& storeUri, std::vector<std::string> more = {});
/// Each entry of "dsserver audit --json", one JSON object text per entry, oldest first.
std::vector<std::string> AuditEntries(const TDsServerProcess& server, const std::string& storeUri,
                                      std::vector<std::string> more = {});
/// The entries that hold every one of parts.
std::vector<std::string> Matching(const std::vector<std::string>& entries, const std::vector<std::string>& parts);

/// Runs dscli with args, the environment given, no terminal; returns exit status, stdout and stderr.
struct TDscliRun {
  int Exit = -1;
  std::string Out, Err;
};
TDscliRun RunDscli(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace ds::test
