/*
 * Limits how often each client address may create a new install, with a token bucket per address
 * that holds at most `per_hour` tokens and refills at `per_hour` tokens per hour. Take locks the
 * map, refills the caller's bucket to now, spends one token if there is one and otherwise returns
 * the wait until one more is refilled. Once the map holds kMaxBuckets addresses, buckets that have
 * refilled to full are dropped first, because a full bucket behaves like a new one.
 */
#include "routes/install_rate.h"

#include <algorithm>
#include <cmath>

namespace vantrel::service {
namespace {

constexpr std::chrono::duration<double> kHour = std::chrono::hours(1);
// Buckets kept before the full ones, which say nothing, are dropped.
constexpr std::size_t kMaxBuckets = 100'000;

}  // namespace

double NewInstallLimiter::Level(const Bucket& bucket, Clock::time_point now) const {
  const std::chrono::duration<double> passed = now - bucket.at;
  // Refill is linear and capped: at 600 per hour, a bucket with 10 tokens left 30 seconds ago has
  // min(600, 10 + 600 × 30/3600) = 15.
  return std::min(per_hour_, bucket.tokens + per_hour_ * (passed / kHour));
}

void NewInstallLimiter::ForgetFull(Clock::time_point now) {
  // Only buckets that have refilled to full are removed; while none are full, nothing is dropped.
  std::erase_if(buckets_, [&](const auto& entry) { return Level(entry.second, now) >= per_hour_; });
}

std::chrono::seconds NewInstallLimiter::Take(const std::string& address, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (buckets_.size() >= kMaxBuckets) ForgetFull(now);
  // A new address starts with a full bucket.
  Bucket& bucket = buckets_.try_emplace(address, Bucket{per_hour_, now}).first->second;
  // The bucket is brought up to now before any token is spent, so the next Level counts only time
  // after this call.
  bucket = {Level(bucket, now), now};
  if (bucket.tokens >= 1) {
    bucket.tokens -= 1;
    return std::chrono::seconds(0);
  }
  // The time for the missing part of a token: at 600 per hour with 0.4 tokens, (1 − 0.4) / 600 ×
  // 3600 = 3.6 s, rounded up to 4.
  const double wait = (1 - bucket.tokens) / per_hour_ * kHour.count();
  return std::chrono::seconds(static_cast<long>(std::ceil(wait)));
}

}  // namespace vantrel::service
