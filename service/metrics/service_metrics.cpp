/*
 * Keeps a prometheus-cpp registry and its metric families in one Families object, built in the
 * constructor, which also records the version and the start time. Each reporting method finds or
 * adds the series for its labels, then sets a gauge, increments a counter or observes a duration.
 * Exposition is the only method that takes the mutex: it refreshes the pool gauges, turns the
 * pool's cumulative wait and timeout totals into counter increments against the totals seen at the
 * last scrape, and serializes the whole registry as text.
 */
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

// A family of `registry`, made by one of prometheus-cpp's builders.
template <typename Builder>
auto& Family(prometheus::Registry& registry, Builder builder, const char* name, const char* help) {
  // Sets the name and help and registers the family in `registry`; the returned reference stays
  // valid while the registry exists.
  return builder.Name(name).Help(help).Register(registry);
}

}  // namespace

struct ServiceMetrics::Families {
  // Declared first: members are initialized in declaration order, and every family below registers
  // itself in this registry.
  prometheus::Registry registry;
  prometheus::Family<prometheus::Counter>& requests =
      Family(registry, prometheus::BuildCounter(), "vantrel_requests_total", "Requests answered, by route and status");
  prometheus::Family<prometheus::Histogram>& durations =
      Family(registry, prometheus::BuildHistogram(), "vantrel_request_duration_seconds",
             "Time from a request's first line to its end, by route");
  prometheus::Family<prometheus::Gauge>& pool =
      Family(registry, prometheus::BuildGauge(), "vantrel_database_sessions", "Database sessions of this process, by state");
  prometheus::Family<prometheus::Counter>& pool_waits =
      Family(registry, prometheus::BuildCounter(), "vantrel_database_session_waits_total",
             "Requests that waited for a database session, by outcome");
  prometheus::Family<prometheus::Gauge>& catalogue =
      Family(registry, prometheus::BuildGauge(), "vantrel_catalogue", "The catalogue as last read: entries and packages");
  prometheus::Family<prometheus::Gauge>& signatures =
      Family(registry, prometheus::BuildGauge(), "vantrel_catalogue_packages",
             "The catalogue's packages as last read, by their signature: one per INF file and catalogue it names");
  prometheus::Family<prometheus::Counter>& handshakes =
      Family(registry, prometheus::BuildCounter(), "vantrel_tls_handshakes_total",
             "TLS connections closed, by whether their handshake completed");
  prometheus::Family<prometheus::Gauge>& build =
      Family(registry, prometheus::BuildGauge(), "vantrel_build_info", "The running release");
  prometheus::Family<prometheus::Gauge>& start = Family(registry, prometheus::BuildGauge(), "process_start_time_seconds",
                                                        "Start time of the process since the Unix epoch, in seconds");
  // Counters that only grow, set from the pool's own totals at each scrape.
  std::mutex scrape;
  // The pool's totals at the last scrape; each scrape adds only the growth since then to the
  // counters.
  std::uint64_t waits_seen = 0;
  std::uint64_t timeouts_seen = 0;
};

ServiceMetrics::ServiceMetrics(std::string_view version) : families_(std::make_unique<Families>()) {
  // A gauge fixed at 1 whose only information is its version label.
  families_->build.Add({{"version", std::string(version)}}).Set(1);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Seconds since the epoch as a double, so fractions of a second are kept.
  families_->start.Add({}).Set(std::chrono::duration<double>(now).count());
}

ServiceMetrics::~ServiceMetrics() = default;

void ServiceMetrics::Request(std::string_view route, int status, std::chrono::microseconds took) {
  const std::string name(route);
  // A status of zero or below is labelled "none" rather than given a number.
  families_->requests.Add({{"route", name}, {"status", status > 0 ? std::to_string(status) : "none"}}).Increment();
  // Every route uses the same buckets, so durations can be compared across routes.
  families_->durations.Add({{"route", name}}, kDurationBuckets).Observe(std::chrono::duration<double>(took).count());
}

void ServiceMetrics::TlsHandshake(bool completed) {
  families_->handshakes.Add({{"outcome", completed ? "completed" : "failed"}}).Increment();
}

void ServiceMetrics::Catalogue(long entries, int packages_offered, int packages_refused) {
  families_->catalogue.Add({{"what", "entries"}}).Set(static_cast<double>(entries));
  families_->catalogue.Add({{"what", "packages_offered"}}).Set(packages_offered);
  families_->catalogue.Add({{"what", "packages_not_offered"}}).Set(packages_refused);
}

void ServiceMetrics::PackagesBySignature(const std::map<std::string, long>& counts) {
  for (const auto& [status, count] : counts) {
    families_->signatures.Add({{"signature", status}}).Set(static_cast<double>(count));
  }
}

std::string ServiceMetrics::Exposition(const SessionPool::Figures& pool) {
  // Without the lock, two concurrent scrapes could both add the same growth to a counter.
  const std::lock_guard lock(families_->scrape);
  families_->pool.Add({{"state", "on_loan"}}).Set(static_cast<double>(pool.on_loan));
  // Idle sessions are the open ones not on loan; e.g. 8 open, 3 on loan gives 5 idle.
  families_->pool.Add({{"state", "idle"}}).Set(static_cast<double>(pool.open - pool.on_loan));
  auto& waited = families_->pool_waits.Add({{"outcome", "served"}});
  auto& timed_out = families_->pool_waits.Add({{"outcome", "timed_out"}});
  // Adds only growth: with 5 waits seen and 8 now, the counter rises by 3; if the total is lower
  // than the one seen, nothing is added, and the seen value still becomes the new total.
  if (pool.waits > families_->waits_seen) waited.Increment(static_cast<double>(pool.waits - families_->waits_seen));
  if (pool.timeouts > families_->timeouts_seen) {
    timed_out.Increment(static_cast<double>(pool.timeouts - families_->timeouts_seen));
  }
  families_->waits_seen = pool.waits;
  families_->timeouts_seen = pool.timeouts;
  return prometheus::TextSerializer().Serialize(families_->registry.Collect());
}

}  // namespace vantrel::service
