#pragma once
// What one client may make the service hold or wait for. Real clients stay
// far below each bound.

#include <chrono>
#include <cstddef>

namespace vantrel::service {

// An upload of a machine with 100,000 devices is about 20 MiB; real ones are
// a few dozen KiB.
inline constexpr std::size_t kMaxBodyBytes = 8 << 20;
inline constexpr long kMaxDevices = 100'000;
// A refused body is read and dropped up to this, so that its peer sees the answer.
inline constexpr std::size_t kMaxDrainBytes = 2 * kMaxBodyBytes;
// What every body being read may hold at once; past it, uploads get 503.
inline constexpr std::size_t kMaxBodyMemory = 512 << 20;
// What every answer being sent may hold at once; past it, pages get 503.
inline constexpr std::size_t kMaxResponseMemory = 256 << 20;
// Windows keeps device names, makers and class descriptions far shorter;
// longer uploaded texts are cut here.
inline constexpr std::size_t kMaxUploadedText = 1024;
// Windows gives a device a dozen IDs of under 100 bytes; a list past these
// bounds is refused, not cut, since a cut list would match other drivers.
inline constexpr std::size_t kMaxIdsPerList = 64;
inline constexpr std::size_t kMaxIdBytes = 200;
// Browsers send a few dozen header lines in 1-2 KiB. A connection's request
// line, headers and read buffer share its memory; a head that does not fit
// gets 431.
inline constexpr std::size_t kMaxHeaderCount = 100;
inline constexpr std::size_t kConnectionMemory = 32 * 1024;
// A connection silent this long is closed.
inline constexpr std::chrono::seconds kIdleTimeout{15};
// Connections held at once per listener (fewer when the open-file limit is
// lower), and the threads that poll them.
inline constexpr unsigned kMaxConnections = 10'000;
inline constexpr unsigned kPollingThreads = 4;
// The threads that run the pages and store uploads, shared by every listener,
// and the requests that may wait for one; past that, 503.
inline constexpr unsigned kWorkers = 8;
inline constexpr std::size_t kMaxWaitingJobs = 10'000;

}  // namespace vantrel::service
