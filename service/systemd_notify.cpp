/*
 * Sends systemd the readiness, stopping and watchdog notices through sd_notify, and reads the
 * watchdog interval systemd set for this process.
 */
#include "systemd_notify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <string>

namespace vantrel::service {

void NotifyReady(std::string_view status) {
  sd_notify(0, ("READY=1\nSTATUS=" + std::string(status)).c_str());
}

void NotifyStopping() { sd_notify(0, "STOPPING=1"); }

void NotifyAlive() { sd_notify(0, "WATCHDOG=1"); }

std::optional<std::chrono::microseconds> WatchdogInterval() {
  std::uint64_t microseconds = 0;
  // A negative result is an error and zero means no watchdog; both give nullopt.
  if (sd_watchdog_enabled(0, &microseconds) <= 0 || microseconds == 0) return std::nullopt;
  return std::chrono::microseconds(microseconds);
}

}  // namespace vantrel::service
