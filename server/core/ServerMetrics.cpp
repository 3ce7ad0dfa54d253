/*
 * Counts method calls and renders them, with server-wide counters and the caller's gauges, as
 * Prometheus text. AddMethods makes one set of figures per method, reachable by method pointer for
 * counting and by name for rendering. CallDone updates the figures with atomic additions while
 * Render may be reading them, so a rendering is no snapshot of one instant. The maps themselves
 * have no lock: AddMethods must be finished before other threads call For or Render.
 */
#include "server/core/ServerMetrics.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "server/core/MethodRegistry.h"

namespace ds::server {
namespace {

// Must equal the Text() of the registered method; otherwise the backup counters at the end of
// Render stay at 0.
constexpr const char* kBackupMethod = "TDSServerBatch.StartBackup";

// Nine significant digits print a bound of 0.1 as just that; longer counts are rounded, so
// 1234567891 becomes 1.23456789e+09.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Goes once before all samples of its name. The help text is written unescaped, so it must hold no
// line break or backslash.
void Head(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// Method names are "Class.Method" of registered methods; escaped all the same, as the
// format asks of every label value.
std::string Label(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// The labels arrive complete, with their values already passed through Label; empty labels leave
// out the braces too.
void Sample(std::string& out, const char* name, const std::string& labels, double value) {
  out += name;
  if (!labels.empty()) out += "{" + labels + "}";
  out += ' ';
  out += Number(value);
  out += '\n';
}

using TCallCounts = std::map<std::string, std::pair<uint64_t, uint64_t>>;  // errors, calls

// Two passes over the counts, because the format wants all samples of one name together under
// their head.
void CallSamples(std::string& out, const TCallCounts& counts) {
  Head(out, "dsserver_calls_total", "counter", "Server method calls that ended, by method.");
  for (const auto& [name, count] : counts)
    Sample(out, "dsserver_calls_total", "method=\"" + Label(name) + "\"", static_cast<double>(count.second));
  Head(out, "dsserver_call_errors_total", "counter", "Server method calls that failed, by method.");
  for (const auto& [name, count] : counts)
    Sample(out, "dsserver_call_errors_total", "method=\"" + Label(name) + "\"", static_cast<double>(count.first));
}

void DurationSamples(std::string& out, const std::map<std::string, TMethodFigures*>& byName) {
  Head(out, "dsserver_call_duration_seconds", "histogram", "How long server method calls took, by method.");
  for (const auto& [name, figures] : byName) {
    const std::string method = "method=\"" + Label(name) + "\"";
    // CallDone puts a call into one bucket only, while the format wants each bucket to include the
    // smaller ones. Buckets holding 3, 2 and 1 calls are therefore written as 3, 5 and 6.
    uint64_t cumulative = 0;
    for (size_t i = 0; i < TMethodFigures::kBounds.size(); ++i) {
      cumulative += figures->Buckets[i].load();
      Sample(out, "dsserver_call_duration_seconds_bucket", method + ",le=\"" + Number(TMethodFigures::kBounds[i]) + "\"",
             static_cast<double>(cumulative));
    }
    // The +Inf bucket is the count itself: every call falls in it.
    const uint64_t count = std::max(cumulative, figures->Calls.load());
    // The +Inf bucket and _count must agree, so both use the one value read above. Its maximum
    // covers a call whose bucket is already visible when its addition to Calls is not yet, which
    // relaxed ordering allows; the last bucket thus cannot fall below the one before.
    Sample(out, "dsserver_call_duration_seconds_bucket", method + ",le=\"+Inf\"", static_cast<double>(count));
    Sample(out, "dsserver_call_duration_seconds_sum", method, static_cast<double>(figures->Nanos.load()) / 1e9);
    Sample(out, "dsserver_call_duration_seconds_count", method, static_cast<double>(count));
  }
}

}  // namespace

// Takes the first bound not below the duration, so kBounds must ascend and a call of exactly a
// bound's length counts within it. A call longer than the last bound enters no bucket and shows
// only in Calls and Nanos, hence in +Inf.
void TMethodFigures::CallDone(std::chrono::nanoseconds took, bool failed) {
  Calls.fetch_add(1, std::memory_order_relaxed);
  if (failed) Errors.fetch_add(1, std::memory_order_relaxed);
  Nanos.fetch_add(static_cast<uint64_t>(took.count()), std::memory_order_relaxed);
  const double seconds = std::chrono::duration<double>(took).count();
  for (size_t i = 0; i < kBounds.size(); ++i) {
    if (seconds <= kBounds[i]) {
      Buckets[i].fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
}

void TServerMetrics::AddMethods(const std::vector<const TMethodInfo*>& methods) {
  for (const TMethodInfo* method : methods) {
    auto& slot = FMethods[method];
    // A method added again keeps its figures, so its counts go on and pointers already given out
    // by For stay valid. FByName only borrows what FMethods owns.
    if (!slot) slot = std::make_unique<TMethodFigures>();
    FByName[method->Text()] = slot.get();
  }
}

// Null for a method that was not added, so callers must check. The figures belong to this object
// and must not be used after it is gone.
TMethodFigures* TServerMetrics::For(const TMethodInfo* method) const {
  const auto it = FMethods.find(method);
  return it == FMethods.end() ? nullptr : it->second.get();
}

std::string TServerMetrics::Render(const TServerGauges& gauges) const {
  std::string out;
  Head(out, "dsserver_sessions", "gauge", "Sessions open now, by state.");
  Sample(out, "dsserver_sessions", "state=\"logged_in\"", static_cast<double>(gauges.SessionsLoggedIn));
  Sample(out, "dsserver_sessions", "state=\"waiting_for_login\"", static_cast<double>(gauges.SessionsWaitingForLogin));

  Head(out, "dsserver_logins_total", "counter", "Logins by outcome (throttled: the verdict was held back).");
  Sample(out, "dsserver_logins_total", "outcome=\"ok\"", static_cast<double>(FLoginsOk.load()));
  Sample(out, "dsserver_logins_total", "outcome=\"failed\"", static_cast<double>(FLoginsFailed.load()));
  Sample(out, "dsserver_logins_total", "outcome=\"throttled\"", static_cast<double>(FLoginsThrottled.load()));

  // A call counts as a call before it counts as an error, and errors are read first: a
  // call that ends meanwhile never shows as more errors than calls.
  TCallCounts counts;
  for (const auto& [name, figures] : FByName) {
    const uint64_t errors = figures->Errors.load();
    counts[name] = {errors, figures->Calls.load()};
  }
  CallSamples(out, counts);
  // Reads Calls afresh rather than from counts, so a method's _count here can be ahead of its
  // dsserver_calls_total above.
  DurationSamples(out, FByName);

  Head(out, "dsserver_apply_changes_total", "counter", "Changes of applied deltas, by outcome.");
  Sample(out, "dsserver_apply_changes_total", "outcome=\"accepted\"", static_cast<double>(FChangesAccepted.load()));
  Sample(out, "dsserver_apply_changes_total", "outcome=\"refused\"", static_cast<double>(FChangesRefused.load()));

  Head(out, "dsserver_received_bytes_total", "counter", "Bytes received from clients.");
  Sample(out, "dsserver_received_bytes_total", "", static_cast<double>(FBytesIn.Value()));
  Head(out, "dsserver_sent_bytes_total", "counter", "Bytes sent to clients.");
  Sample(out, "dsserver_sent_bytes_total", "", static_cast<double>(FBytesOut.Value()));

  Head(out, "dsserver_worker_queue_length", "gauge", "Calls waiting for a place on the worker pool.");
  Sample(out, "dsserver_worker_queue_length", "", static_cast<double>(gauges.WorkerQueue));
  // A negative number leaves the whole metric out instead of showing a misleading 0; the HTTP
  // handler sets the gauge only when the store has a probe.
  if (gauges.StoreConnectionsInUse >= 0) {
    Head(out, "dsserver_store_connections_in_use", "gauge", "Connections to the store lent out now.");
    Sample(out, "dsserver_store_connections_in_use", "", static_cast<double>(gauges.StoreConnectionsInUse));
  }

  uint64_t backups = 0, failedBackups = 0;
  // The pair holds errors first, then calls, and tie must follow that order. Without an entry for
  // the method both stay 0.
  if (const auto it = counts.find(kBackupMethod); it != counts.end()) std::tie(failedBackups, backups) = it->second;
  Head(out, "dsserver_backups_total", "counter", "Backups that ended, by outcome.");
  // Successes are calls less errors: 5 calls with 2 failed give 3. The minimum keeps the unsigned
  // subtraction from wrapping round to a huge number.
  Sample(out, "dsserver_backups_total", "outcome=\"ok\"", static_cast<double>(backups - std::min(backups, failedBackups)));
  Sample(out, "dsserver_backups_total", "outcome=\"failed\"", static_cast<double>(failedBackups));

  Head(out, "dsserver_drains_total", "counter", "Drains begun (a stop that lets the calls under way end).");
  Sample(out, "dsserver_drains_total", "", static_cast<double>(FDrains.load()));
  Head(out, "dsserver_draining", "gauge", "1 while the server drains.");
  Sample(out, "dsserver_draining", "", gauges.Draining ? 1 : 0);
  return out;
}

}  // namespace ds::server
