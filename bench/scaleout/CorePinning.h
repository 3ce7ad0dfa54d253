#pragma once
// Keeps benchmark processes on cores of their own, so that one server against several
// compares what the servers can do rather than how the scheduler spreads them.
#include <sys/types.h>

#include <string>
#include <vector>

namespace ds::bench {

/// The cores this process may run on, in order.
std::vector<int> AllowedCores();
/// Puts every thread of the process on these cores; threads it starts later follow their
/// creator. Raises std::runtime_error when the system refuses.
void PinProcess(pid_t pid, const std::vector<int>& cores);
/// User plus system CPU seconds the process has used so far (0 when it is gone).
double ProcessCpuSeconds(pid_t pid);
/// The children of this process named comm (as in /proc/PID/comm) and all their
/// descendants: PostgreSQL's server processes, HAProxy.
std::vector<pid_t> ChildTree(const std::string& comm);
/// CPU seconds the processes of ChildTree(comm) have used so far.
double ChildrenCpuSeconds(const std::string& comm);
/// The same for this process.
double OwnCpuSeconds();

}  // namespace ds::bench
