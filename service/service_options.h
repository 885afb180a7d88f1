#pragma once
// vantrel-service's command line.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "routes/install_rate.h"
#include "submissions/submission_store.h"
#include "web/connection_guard.h"
#include "web/listen_address.h"

namespace vantrel::service {

struct ServiceOptions {
  std::vector<ListenAddress> listeners;  // none given: 127.0.0.1:8080
  std::vector<std::string> server_names;  // none given: this machine's loopback names
  std::optional<std::filesystem::path> tls_cert;
  std::optional<std::filesystem::path> tls_key;
  std::string database;  // an SQLite file or a postgresql:// URI
  int keep_submissions = kDefaultKeptSubmissions;  // per install
  std::size_t database_connections = 8;  // per process
  std::optional<std::filesystem::path> packages;  // the driver packages' zips; none given: beside an SQLite file
  std::optional<std::filesystem::path> catalogue;
  // PEM roots a catalogue file's signature may lead to, beside the system's.
  std::optional<std::filesystem::path> trusted_roots;
  // NAME:HASH lines of the administrators who may read the reports under /admin/.
  std::optional<std::filesystem::path> admin_users;
  bool import_only = false;
  PeerLimits peers;  // --max-connections-per-address, --trusted-proxy
  int new_installs_per_hour = kDefaultNewInstallsPerHour;  // per client address
  bool access_log = true;  // a line per request on stderr
  std::optional<ListenAddress> metrics_listen;  // none given: no metrics
};

// Throws std::invalid_argument with a message that names the option or value at fault.
ServiceOptions ParseServiceOptions(std::span<const std::string_view> args, std::filesystem::path default_database);

}  // namespace vantrel::service
