/*
 * Fetches a path from a test server's HTTP endpoint, finds the port it listens on and turns its
 * metrics text into a map that tests can look up. A test usually takes the port from HttpPortOf,
 * passes it to HttpGet and gives the body to ParseMetrics. The port comes from the server's own
 * output, and the parsing is done by a Python script run as a child process. A failed request
 * comes back as status 0, while a missing port or text that does not parse raises
 * std::runtime_error.
 */
#include "OperatorHttp.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TempFolder.h"

namespace ds::test {
namespace {

// Reads the exposition with the parser of Debian's python3-prometheus-client and prints one
// sample a line: the key, a tab, the value.
constexpr const char* kParser = R"(import sys
from prometheus_client.parser import text_string_to_metric_families
for family in text_string_to_metric_families(open(sys.argv[1]).read()):
    for s in family.samples:
        labels = ",".join('%s="%s"' % (k, s.labels[k]) for k in sorted(s.labels))
        print("%s%s\t%r" % (s.name, "{" + labels + "}" if labels else "", s.value))
)";

}  // namespace

THttpAnswer HttpGet(uint16_t port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  const auto result = client.Get(path.c_str());
  if (!result) return {};
  return {result->status, result->body};
}

uint16_t HttpPortOf(const TDsServerProcess& server) {
  const std::string marker = "health and metrics on http://";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // The output is read again in each round, since the line with the port may be printed some
    // time after the process started.
    const std::string output = server.Output();
    const size_t at = output.find(marker);
    if (at != std::string::npos) {
      const size_t colon = output.find(':', at + marker.size());
      return static_cast<uint16_t>(std::stoi(output.substr(colon + 1)));
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no HTTP port in:\n" + output);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::map<std::string, double> ParseMetrics(const std::string& text) {
  TTempFolder folder("ds-metrics");
  const auto input = folder.Path() / "metrics.txt";
  const auto script = folder.Path() / "parse.py";
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // on disk before Python opens them.
  std::ofstream(input) << text;
  std::ofstream(script) << kParser;
  // Standard error joins the pipe so that a Python traceback ends up in the exception's text.
  const std::string command = "/usr/bin/python3 " + script.string() + " " + input.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run the metrics parser");
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("the metrics do not parse:\n" + output);
  std::map<std::string, double> samples;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) throw std::runtime_error("unexpected parser output: " + line);
    // The script prints values with %r, so 3 arrives as "3.0" and infinity as "inf"; stod reads
    // both. A key that occurs twice keeps its last value.
    samples[line.substr(0, tab)] = std::stod(line.substr(tab + 1));
  }
  return samples;
}

}  // namespace ds::test
