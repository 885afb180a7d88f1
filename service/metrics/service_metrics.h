#pragma once
// The service's figures for Prometheus: requests by route and status and how
// long they took, the database pool, the catalogue, the version and the start.
// The layers that do the work report plain numbers; the text format is
// prometheus-cpp's, and nobody else sees the library.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "store/session_pool.h"

namespace vantrel::service {

class ServiceMetrics {
 public:
  explicit ServiceMetrics(std::string_view version);
  ~ServiceMetrics();
  ServiceMetrics(const ServiceMetrics&) = delete;
  ServiceMetrics& operator=(const ServiceMetrics&) = delete;

  // `route` is one of the service's paths, never a path a peer made up:
  // each label value is a series of its own.
  void Request(std::string_view route, int status, std::chrono::microseconds took);
  void Catalogue(long entries, int packages_offered, int packages_refused);
  // The catalogue's packages by the status of their catalogue file ("trusted", "unsigned", …).
  void PackagesBySignature(const std::map<std::string, long>& counts);
  // A TLS connection closed, its handshake completed or not.
  void TlsHandshake(bool completed);
  // The Prometheus text format, with the pool as it is now.
  std::string Exposition(const SessionPool::Figures& pool);

 private:
  struct Families;
  std::unique_ptr<Families> families_;
};

}  // namespace vantrel::service
