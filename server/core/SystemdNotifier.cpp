/*
 * Reports the server's state to systemd through sd_notify, whose result is ignored.
 */
#include "server/core/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace ds::server {

void TSystemdNotifier::Ready() { ::sd_notify(0, "READY=1\nSTATUS=serving"); }

void TSystemdNotifier::Stopping() { ::sd_notify(0, "STOPPING=1\nSTATUS=draining"); }

std::optional<std::chrono::milliseconds> TSystemdNotifier::WatchdogInterval() {
  uint64_t usec = 0;
  if (::sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
  // Half the time-out, in milliseconds: 30000000 µs gives 15000; the floor of 1 keeps a tiny
  // time-out from giving 0.
  return std::chrono::milliseconds(std::max<uint64_t>(usec / 2000, 1));
}

void TSystemdNotifier::Alive() { ::sd_notify(0, "WATCHDOG=1"); }

}  // namespace ds::server
