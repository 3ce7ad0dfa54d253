#pragma once
// What tests and benchmarks read about a running dsserver from /proc.
#include <sys/types.h>

#include <cstdint>

#include "DsServerProcess.h"

namespace ds::test {

/// The process id of that server (found by its database path on its command line), or -1.
pid_t ServerPid(const TDsServerProcess& server);
/// The process id of the server serving that database, or -1.
pid_t ServerPid(const std::filesystem::path& database);
/// The resident set size of a process in KiB (VmRSS), or -1 when it is gone.
int64_t ResidentKiB(pid_t pid);

}  // namespace ds::test
