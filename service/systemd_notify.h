#pragma once
// What the service tells systemd, for a unit of Type=notify: ready once it
// serves, stopping at SIGTERM, alive at each watchdog ping. Without systemd
// (no NOTIFY_SOCKET) each call does nothing.

#include <chrono>
#include <optional>
#include <string_view>

namespace vantrel::service {

void NotifyReady(std::string_view status);
void NotifyStopping();
void NotifyAlive();
// The unit's WatchdogSec, when it sets one for this process.
std::optional<std::chrono::microseconds> WatchdogInterval();

}  // namespace vantrel::service
