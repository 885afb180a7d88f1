#include "metrics/service_metrics.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <mutex>

namespace vantrel::service {
namespace {

// Seconds: a page takes a millisecond or two, an upload a few, a frozen
// database the statement deadline (5 s).
const prometheus::Histogram::BucketBoundaries kDurationBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                                  0.1,   0.25,   0.5,   1,    2.5,   5,   10};

}  // namespace

struct ServiceMetrics::Families {
  prometheus::Registry registry;
  prometheus::Family<prometheus::Counter>& requests =
      prometheus::BuildCounter().Name("vantrel_requests_total").Help("Requests answered, by route and status").Register(registry);
  prometheus::Family<prometheus::Histogram>& durations = prometheus::BuildHistogram()
                                                             .Name("vantrel_request_duration_seconds")
                                                             .Help("Time from a request's first line to its end, by route")
                                                             .Register(registry);
  prometheus::Family<prometheus::Gauge>& pool =
      prometheus::BuildGauge().Name("vantrel_database_sessions").Help("Database sessions of this process, by state").Register(registry);
  prometheus::Family<prometheus::Counter>& pool_waits = prometheus::BuildCounter()
                                                            .Name("vantrel_database_session_waits_total")
                                                            .Help("Requests that waited for a database session, by outcome")
                                                            .Register(registry);
  prometheus::Family<prometheus::Gauge>& catalogue =
      prometheus::BuildGauge().Name("vantrel_catalogue").Help("The catalogue as last read: entries and packages").Register(registry);
  prometheus::Family<prometheus::Gauge>& build =
      prometheus::BuildGauge().Name("vantrel_build_info").Help("The running release").Register(registry);
  prometheus::Family<prometheus::Gauge>& start = prometheus::BuildGauge()
                                                     .Name("process_start_time_seconds")
                                                     .Help("Start time of the process since the Unix epoch, in seconds")
                                                     .Register(registry);
  // Counters that only grow, set from the pool's own totals at each scrape.
  std::mutex scrape;
  std::uint64_t waits_seen = 0;
  std::uint64_t timeouts_seen = 0;
};

ServiceMetrics::ServiceMetrics(std::string_view version) : families_(std::make_unique<Families>()) {
  families_->build.Add({{"version", std::string(version)}}).Set(1);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  families_->start.Add({}).Set(std::chrono::duration<double>(now).count());
}

ServiceMetrics::~ServiceMetrics() = default;

void ServiceMetrics::Request(std::string_view route, int status, std::chrono::microseconds took) {
  const std::string name(route);
  families_->requests.Add({{"route", name}, {"status", status > 0 ? std::to_string(status) : "none"}}).Increment();
  families_->durations.Add({{"route", name}}, kDurationBuckets).Observe(std::chrono::duration<double>(took).count());
}

void ServiceMetrics::Catalogue(long entries, int packages_offered, int packages_refused) {
  families_->catalogue.Add({{"what", "entries"}}).Set(static_cast<double>(entries));
  families_->catalogue.Add({{"what", "packages_offered"}}).Set(packages_offered);
  families_->catalogue.Add({{"what", "packages_not_offered"}}).Set(packages_refused);
}

std::string ServiceMetrics::Exposition(const PoolFigures& pool) {
  const std::lock_guard lock(families_->scrape);
  families_->pool.Add({{"state", "on_loan"}}).Set(static_cast<double>(pool.on_loan));
  families_->pool.Add({{"state", "idle"}}).Set(static_cast<double>(pool.open - pool.on_loan));
  auto& waited = families_->pool_waits.Add({{"outcome", "served"}});
  auto& timed_out = families_->pool_waits.Add({{"outcome", "timed_out"}});
  if (pool.waits > families_->waits_seen) waited.Increment(static_cast<double>(pool.waits - families_->waits_seen));
  if (pool.timeouts > families_->timeouts_seen) {
    timed_out.Increment(static_cast<double>(pool.timeouts - families_->timeouts_seen));
  }
  families_->waits_seen = pool.waits;
  families_->timeouts_seen = pool.timeouts;
  return prometheus::TextSerializer().Serialize(families_->registry.Collect());
}

}  // namespace vantrel::service
