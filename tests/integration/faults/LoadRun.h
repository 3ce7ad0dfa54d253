#pragma once
// Many clients at once against one real server, each making a fixed mix of calls,
// dataset opens and applies; shared by the load benchmark and its small CI test.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ds::test {

/// How big a run is.
struct TLoadOptions {
  int Clients = 200;
  int Rounds = 5;
  /// Client i logs in as the target's user + "-" + i (users AddLoadUsers made), so that a
  /// long run reaches no user's bound on the applies the server keeps the outcome of.
  bool UserPerClient = false;
};

/// What a run measured.
struct TLoadResult {
  int64_t Calls = 0;          ///< requests that reached the server (calls, opens, applies)
  int64_t Failures = 0;       ///< requests that raised or changes the server refused
  double Seconds = 0;         ///< wall time of the clients' work
  int64_t RssBeforeKiB = -1;  ///< server's VmRSS once started and warmed up
  int64_t RssAfterKiB = -1;   ///< server's VmRSS after every client left
  std::string FirstFailure;   ///< the first failure's message
};

/// Where the clients of a run connect: a server or a balancer in front of several.
struct TLoadTarget {
  uint16_t Port = 0;
  std::string User;
  std::string Password;
  pid_t Pid = -1;  ///< the server whose memory is read; -1: none
};

class TDsServerProcess;

/// Adds the users of a run with UserPerClient, with that password, to the store of that
/// server (the store every server of a cluster shares).
void AddLoadUsers(const TDsServerProcess& server, const std::string& user, const std::string& password,
                  const TLoadOptions& options);

/// Runs the clients of RunLoad against a running target.
TLoadResult RunLoadOn(const TLoadTarget& target, const TLoadOptions& options);

/// Starts a dsserver (with the users of UserPerClient), runs the clients (each on its own thread and connection) and
/// stops it. Each round of a client: the server's time, a job run, a customer list, a
/// jobs dataset opened, a job inserted and applied, then deleted and applied.
TLoadResult RunLoad(const TLoadOptions& options);

}  // namespace ds::test
