#pragma once
#include <chrono>
#include <optional>

namespace ds::server {

/// Tells systemd (a unit of Type=notify) how the server is doing; does nothing when the
/// server was not started by it.
class TSystemdNotifier {
 public:
  /// The server listens and serves.
  static void Ready();
  /// The server drains or stops.
  static void Stopping();
  /// How often to tell the watchdog that the server lives (half its time-out), when the
  /// unit has one.
  static std::optional<std::chrono::milliseconds> WatchdogInterval();
  /// The server lives.
  static void Alive();
};

}  // namespace ds::server
