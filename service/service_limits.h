#pragma once
// What one client may make the service hold or wait for. Any peer on this
// machine can connect; real clients stay far below each bound.

#include <chrono>
#include <cstddef>

namespace vantrel::service {

// An upload of a machine with 100,000 devices is about 20 MiB; real ones are
// a few dozen KiB.
inline constexpr std::size_t kMaxBodyBytes = 8 << 20;
inline constexpr long kMaxDevices = 100'000;
// A request's line and headers: browsers send 1-2 KiB and a few dozen headers.
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxHeaderCount = 100;
// A request must arrive in full within these; a slow peer is dropped, never waited on by a worker.
inline constexpr std::chrono::seconds kHeadDeadline{10};
inline constexpr std::chrono::seconds kRequestDeadline{60};
// Connections held at once, and workers that run the handlers.
inline constexpr std::size_t kMaxConnections = 1000;
inline constexpr std::size_t kWorkers = 8;
inline constexpr std::chrono::seconds kSendTimeout{10};

}  // namespace vantrel::service
