#pragma once
// How many new installs one client address may create: a bucket of
// `per_hour` that refills evenly over the hour. Each PC creates its install
// once, so an office of hundreds behind one address stays within it, while
// one peer cannot fill the disk with new installs.

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vantrel::service {

inline constexpr int kDefaultNewInstallsPerHour = 600;

class NewInstallLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit NewInstallLimiter(int per_hour) : per_hour_(per_hour < 1 ? 1 : per_hour) {}

  // Zero when `address` may create an install now (it is then counted),
  // else how long until it may.
  std::chrono::seconds Take(const std::string& address, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  // The bucket's tokens at `now`.
  [[nodiscard]] double Level(const Bucket& bucket, Clock::time_point now) const;
  void ForgetFull(Clock::time_point now);

  const double per_hour_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace vantrel::service
