#pragma once
// Reading a server's HTTP endpoint (--http) as a balancer or a metrics scraper would.
#include <cstdint>
#include <map>
#include <string>

#include "DsServerProcess.h"

namespace ds::test {

struct THttpAnswer {
  int Status = 0;  ///< 0: no answer (the connection failed or was closed)
  std::string Body;
};

/// GET path from 127.0.0.1:port, within a few seconds.
THttpAnswer HttpGet(uint16_t port, const std::string& path);
/// The HTTP port a server started with "--http 0" (or any --http) says it listens on.
uint16_t HttpPortOf(const TDsServerProcess& server);
/// A Prometheus text exposition parsed by the Prometheus project's own Python parser; raises
/// std::runtime_error with the parser's complaint when it does not parse. Keys are
/// name{label="value",...} with the labels sorted.
std::map<std::string, double> ParseMetrics(const std::string& text);

}  // namespace ds::test
