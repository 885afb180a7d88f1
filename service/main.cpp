// vantrel-service: the driver-update web service.

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "common/standard_options.h"
#include "hash_password.h"
#include "reports/fleet_reports.h"
#include "reports/fleet_tallies.h"
#include "routes/admin_routes.h"
#include "service_options.h"
#include "routes/service_routes.h"
#include "metrics/service_metrics.h"
#include "store/database_uri.h"
#include "systemd_notify.h"
#include "web/web_server.h"

namespace {

namespace service = vantrel::service;

// Chooses XDG_DATA_HOME when it is set and non-empty, else HOME plus .local/share, else the
// system's temporary directory, and appends "vantrel"; e.g. XDG_DATA_HOME unset and HOME=/h gives
// /h/.local/share/vantrel.
std::filesystem::path DataFolder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // An empty variable counts as unset, so an exported but empty XDG_DATA_HOME falls through to
  // HOME.
  const std::filesystem::path base = data_home && *data_home ? data_home
                                     : home && *home         ? std::filesystem::path(home) / ".local/share"
                                                             : std::filesystem::temp_directory_path();
  return base / "vantrel";
}

// The kept-submissions default is printed from the constant, so the help text follows it when it
// changes.
void PrintHelp() {
  std::cout << "Usage: vantrel-service [OPTION]...\n"
               "       vantrel-service import-catalogue DIR [--db FILE] [--trusted-roots FILE]\n"
               "       vantrel-service hash-password NAME\n"
               "Serve the Vantrel upload, results, join and password pages, and the fleet's\n"
               "reports to its administrators.\n\n"
               "  --listen ADDR:PORT      serve HTTP there (repeatable; IPv6 as [::1]:8080)\n"
               "  --tls-listen ADDR:PORT  serve HTTPS there (repeatable; needs --tls-cert and --tls-key)\n"
               "  --port N                the same as --listen 127.0.0.1:N (0 picks a free port)\n"
               "                          without any of these: 127.0.0.1:8080\n"
               "  --tls-cert FILE         PEM certificate chain, the server's certificate first\n"
               "  --tls-key FILE          PEM private key; both are read again on SIGHUP\n"
               "  --server-name NAME      a host name clients reach the service by (repeatable);\n"
               "                          other Host headers get 421, but for /healthz; the\n"
               "                          loopback names are always served\n"
               "  --db FILE|URI           SQLite database (default $XDG_DATA_HOME/vantrel/service.db),\n"
               "                          or a PostgreSQL server: postgresql://USER@HOST/DBNAME (keep\n"
               "                          the password in ~/.pgpass or a passfile=, not in the URI)\n"
               "  --db-connections N      database connections of this process (default 8)\n"
               "  --keep-submissions N    submissions kept per install, the newest (default "
            << service::kDefaultKeptSubmissions << ")\n"
               "  --packages DIR          where driver packages are archived for download (default:\n"
               "                          beside the SQLite file, else $XDG_DATA_HOME/vantrel/packages)\n"
               "  --max-connections-per-address N\n"
               "                          connections one client address may hold (default 256)\n"
               "  --trusted-proxy ADDR    a balancer of yours (repeatable): not capped, and its\n"
               "                          X-Forwarded-For names the client\n"
               "  --new-installs-per-hour N\n"
               "                          new installs one client address may create (default 600)\n"
               "  --access-log on|off     a line per request on stderr, for the journal (default on)\n"
               "  --metrics-listen ADDR:PORT\n"
               "                          serve the figures for Prometheus there, at /metrics (off by\n"
               "                          default; keep it from the clients)\n"
               "  --catalogue DIR         judge uploaded drivers against the INF files (*.inf, *.inx)\n"
               "                          below DIR, read into the database at start (only files\n"
               "                          that changed)\n"
               "  --trusted-roots FILE    PEM certificates a driver package's catalogue file may be\n"
               "                          signed under, beside the system's CA bundle (Microsoft's\n"
               "                          roots for WHQL-signed packages)\n"
               "  --admin-users FILE      NAME:HASH lines of the administrators who may read the\n"
               "                          reports under /admin/ (over HTTPS, or on this machine);\n"
               "                          without it /admin/ is not served\n"
               "  --help                  show this help and exit\n"
               "  --version               show the version and exit\n\n"
               "import-catalogue reads the catalogue only, prints what it read and exits.\n"
               "hash-password writes NAME's line of the --admin-users file, asking for the password.\n"
               "(--catalog and import-catalog, the earlier spellings, are taken too.)\n";
}

// Reads the catalogue folder into the database and says what it read.
std::optional<vantrel::catalogue::ImportReport> ImportCatalogue(vantrel::catalogue::Catalogue& store,
                                                               const std::filesystem::path& folder, std::ostream& out) {
  // Any exception from the import or the counting becomes a line on stderr and nullopt, which
  // Serve turns into exit status 1.
  try {
    auto report = store.Import(folder);
    out << "catalogue " << folder.string() << ": " << report.files_read << " files read, " << report.files_unchanged
        << " unchanged, " << report.files_removed << " removed, " << report.entries << " model entries read, "
        << report.skipped.size() << " skipped; " << store.EntryCount() << " entries in all" << std::endl;
    // A status with no entry in the report's map counts as 0, so the line always names all four
    // statuses.
    const auto count = [&report](vantrel::catalogue::SignatureStatus status) {
      const auto found = report.signatures.find(status);
      return found == report.signatures.end() ? 0 : found->second;
    };
    using vantrel::catalogue::SignatureStatus;
    out << "catalogue files of the INF files read: " << count(SignatureStatus::kTrusted) << " trusted, "
        << count(SignatureStatus::kUntrusted) << " untrusted, " << count(SignatureStatus::kInvalid) << " invalid, "
        << count(SignatureStatus::kUnsigned) << " unsigned" << std::endl;
    // The names behind the totals follow them, one per line.
    for (const std::string& skipped : report.skipped) out << "skipped " << skipped << "\n";
    for (const std::string& invalid : report.invalid) out << "invalid " << invalid << "\n";
    return report;
  } catch (const std::exception& error) {
    std::cerr << "vantrel-service: " << error.what() << "\n";
    return std::nullopt;
  }
}

// How long a stop waits for the requests begun: within the unit's TimeoutStopSec.
constexpr std::chrono::seconds kStopGrace{10};

// Null when no TLS certificate is configured. A failed reload is only logged and the certificate
// in use stays, so a bad file at SIGHUP does not stop the service.
void ReloadCertificate(service::TlsCertificate* certificate) {
  if (certificate == nullptr) return;
  try {
    certificate->Reload();
    std::cerr << "vantrel-service: certificate read again" << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "vantrel-service: keeping the certificate in use: " << error.what() << std::endl;
  }
}

// The next signal of `signals`; with a watchdog, pings it between signals
// while the workers still take jobs, so that a stuck service is restarted.
int NextSignal(const sigset_t& signals, service::WebServer& server,
               const std::optional<std::chrono::microseconds>& watchdog) {
  // Without a watchdog, a plain blocking sigwait; if sigwait fails, SIGTERM is returned so the
  // caller stops instead of looping.
  if (!watchdog) {
    int signal = 0;
    return sigwait(&signals, &signal) == 0 ? signal : SIGTERM;
  }
  // Waits half the watchdog interval between pings; e.g. 20 s gives a 10 s wait, timespec {10, 0},
  // and 1.5 s gives 750 ms, timespec {0, 750000000}.
  const auto period = *watchdog / 2;
  // timespec needs whole seconds plus the remaining nanoseconds, so the period is split in two.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  const timespec wait{static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(period - seconds).count())};
  while (true) {
    // Returns the signal's number, or -1 with errno EAGAIN when the wait ran out without a signal.
    const int signal = sigtimedwait(&signals, nullptr, &wait);
    if (signal > 0) return signal;
    // Pings only when the server proves responsive within a quarter of the watchdog interval; a
    // stuck server gets no ping, and the watchdog's expiry restarts the service. Other errors,
    // such as EINTR, just wait again.
    if (errno == EAGAIN && server.Responsive(std::chrono::duration_cast<std::chrono::milliseconds>(period / 2))) {
      service::NotifyAlive();
    }
  }
}

// Counts every install again for the reports when the catalogue changed
// since they were counted; the service serves meanwhile.
void Recount(service::FleetTallies& tallies, std::atomic<bool>& recounting, const std::stop_token& stop) {
  // Returns at once when the tallies already match the catalogue; otherwise raises the flag the
  // admin routes read while the recount runs.
  try {
    if (tallies.UpToDate()) return;
    recounting = true;
    auto reported = std::chrono::steady_clock::now();
    long installs = 0;
    // The callback logs the first and the last install, and in between at most one line per 10
    // seconds; it also keeps the total for the closing message.
    const bool finished = tallies.RecountAll(stop, [&reported, &installs](long counted, long of) {
      installs = of;
      const auto now = std::chrono::steady_clock::now();
      if (counted == 1 || counted == of || now - reported > std::chrono::seconds(10)) {
        std::cerr << "vantrel-service: counting installs for the reports against the changed catalogue: " << counted
                  << " of " << of << std::endl;
        reported = now;
      }
    });
    // The closing line is written only when the recount ran to its end rather than being stopped,
    // and there was at least one install to count.
    if (finished && installs > 0) std::cerr << "vantrel-service: the reports are up to date with the catalogue" << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "vantrel-service: the reports were not counted again: " << error.what() << std::endl;
  }
  // Outside the try, so the flag drops whether the recount finished, was stopped or threw.
  recounting = false;
}

// Does nothing unless administrators are configured; a file that fails to read or parse is logged,
// and the current administrators stay in force.
void ReloadAdministrators(service::AdminLogin* login, const std::optional<std::filesystem::path>& file) {
  if (login == nullptr || !file) return;
  try {
    login->Replace(service::ReadAdminUsers(*file));
    std::cerr << "vantrel-service: administrators read again" << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "vantrel-service: keeping the administrators in force: " << error.what() << std::endl;
  }
}

// Serves until SIGINT or SIGTERM, reading the certificate and the
// administrators again at each SIGHUP; then stops taking connections and
// finishes the requests begun.
void ServeUntilStopped(const sigset_t& signals, service::WebServer& server, const std::function<void()>& hangup) {
  // The watchdog interval is read once, before serving, and used for every wait.
  const auto watchdog = service::WatchdogInterval();
  while (NextSignal(signals, server, watchdog) == SIGHUP) hangup();
  service::NotifyStopping();
  std::cerr << "vantrel-service: stopping" << std::endl;
  // Waits up to kStopGrace for the requests already begun.
  server.Stop(kStopGrace);
}

int Serve(const service::ServiceOptions& options, const sigset_t& signals) {
  // For SQLite, the database file's folder is created first; a bare file name has an empty parent,
  // so "." is used instead.
  const bool postgres = service::IsPostgresUri(options.database);
  if (!postgres) {
    const std::filesystem::path parent = std::filesystem::path(options.database).parent_path();
    std::filesystem::create_directories(parent.empty() ? "." : parent);
  }
  std::optional<service::AdminLogin> login;
  // The administrators file is read before the database opens; a read error throws out of Serve,
  // and main exits with status 1.
  if (options.admin_users) login.emplace(service::ReadAdminUsers(*options.admin_users));
  const auto pool = service::OpenDatabasePool(options.database, options.database_connections);
  service::SubmissionStore database(*pool, options.keep_submissions);
  std::optional<service::ServiceMetrics> metrics;
  // The metrics object exists only when a metrics listener was given, and every use below checks
  // for it.
  if (options.metrics_listen) metrics.emplace(VANTREL_VERSION);
  std::optional<vantrel::catalogue::Catalogue> store;
  if (options.catalogue) {
    // The packages folder is the option when given; otherwise, for PostgreSQL, the data folder's
    // "packages", and for SQLite the database path plus ".packages", e.g. /d/service.db gives
    // /d/service.db.packages.
    store.emplace(*pool,
                  options.packages.value_or(postgres ? DataFolder() / "packages"
                                                     : std::filesystem::path(options.database + ".packages")),
                  vantrel::catalogue::TrustedRoots(options.trusted_roots));
    // With import-catalogue the report goes to stdout as the command's output; when serving it
    // goes to stderr, leaving stdout for the listening line.
    const auto report = ImportCatalogue(*store, *options.catalogue, options.import_only ? std::cout : std::cerr);
    if (!report) return 1;
    // import-catalogue exits here, after the import and before any listener is opened.
    if (options.import_only) return 0;
    if (metrics) {
      metrics->Catalogue(store->EntryCount(), report->packages, report->packages_refused);
      // The enum keys become their names, so the metrics layer needs no catalogue types.
      std::map<std::string, long> by_signature;
      for (const auto& [status, count] : store->PackagesBySignature()) {
        by_signature[std::string(vantrel::catalogue::SignatureStatusName(status))] = count;
      }
      metrics->PackagesBySignature(by_signature);
    }
  }
  service::WebServerOptions server_options;
  // The configured names replace the options' default only when at least one was given.
  if (!options.server_names.empty()) server_options.server_names = options.server_names;
  std::optional<service::TlsCertificate> certificate;
  if (options.tls_cert) certificate.emplace(*options.tls_cert, *options.tls_key, server_options.server_names);

  // Null stands for no catalogue, both here and for the routes.
  service::FleetTallies tallies(*pool, database, store ? &*store : nullptr);
  service::ServiceRoutes routes(database, store ? &*store : nullptr, options.new_installs_per_hour, &tallies);
  service::RouteTable table;
  routes.Install(table);
  // Shared by the recount thread, which writes it, and the admin routes' lambda, which reads it on
  // request threads; hence atomic.
  std::atomic<bool> recounting = false;
  service::FleetReports reports(*pool);
  std::optional<service::AdminRoutes> admin;
  if (login) {
    // The admin routes exist only when an administrators file was given.
    admin.emplace(reports, *login, [&recounting] { return recounting.load(); });
    admin->Install(table);
  }
  server_options.listeners = options.listeners;
  server_options.certificate = certificate ? &*certificate : nullptr;
  server_options.peers = options.peers;
  server_options.access_log = options.access_log;
  if (metrics) {
    // Labels each request by the route the table resolves its path to, not by the path the peer
    // sent, which keeps the set of series bounded.
    server_options.observe = [&metrics, &table](const service::HttpRequest& request, int status,
                                                std::chrono::microseconds took) {
      metrics->Request(table.RouteOf(request.path), status, took);
    };
    server_options.observe_handshake = [&metrics](bool completed) { metrics->TlsHandshake(completed); };
  }
  service::WebServer server(table, std::move(server_options));

  // Builds "listening on URL, URL, …": the first listener follows a blank, each later one a comma.
  std::string serving = "listening on";
  const char* separator = " ";
  for (const auto& listener : server.Listeners()) {
    serving += separator + listener.Url();
    separator = ", ";
  }
  // The figures on a listener of their own, which the operator keeps from the clients.
  service::RouteTable metrics_table;
  std::optional<service::WebServer> metrics_server;
  if (metrics) {
    // Registered for any host, so the metrics listener skips the server-name check; each scrape
    // takes the pool's figures at that moment.
    metrics_table.GetForAnyHost("/metrics", [&metrics, &pool](const service::HttpRequest&, service::HttpResponse& response) {
      response.Set(200, metrics->Exposition(pool->Now()), "text/plain; version=0.0.4; charset=utf-8");
    });
    service::WebServerOptions metrics_options;
    metrics_options.listeners = {*options.metrics_listen};
    metrics_server.emplace(metrics_table, std::move(metrics_options));
    // The metrics server's first listener's URL is added to the line printed and sent to the
    // service manager.
    serving += ", metrics on " + metrics_server->Listeners().front().Url() + "/metrics";
  }
  std::cout << "vantrel-service " << serving << " (database " << service::DatabaseName(options.database) << ")"
            << std::endl;
  // Sent only after every listener is bound and the line is printed, so readiness means
  // connections are being taken.
  service::NotifyReady(serving);
  // Stopped and joined before anything it uses goes.
  const std::jthread recount([&tallies, &recounting](const std::stop_token& stop) { Recount(tallies, recounting, stop); });
  // The SIGHUP action: read the certificate again, then the administrators, each keeping what it
  // has when its read fails.
  ServeUntilStopped(signals, server, [&certificate, &login, &options] {
    ReloadCertificate(certificate ? &*certificate : nullptr);
    ReloadAdministrators(login ? &*login : nullptr, options.admin_users);
  });
  return 0;
}

}  // namespace

// hash-password counts as a subcommand only as the first argument; --help and --version are
// checked in any position before parsing, so they win over invalid options.
int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "hash-password") return HashPasswordCommand(std::span(args).subspan(1));
  for (const std::string_view arg : args) {
    if (const auto status = vantrel::StandardOption(arg, "vantrel-service", VANTREL_VERSION, PrintHelp)) return *status;
  }
  service::ServiceOptions options;
  try {
    // An invalid_argument gives exit status 2 with a pointer to --help; other exceptions from
    // parsing are not caught here.
    options = service::ParseServiceOptions(args, DataFolder() / "service.db");
  } catch (const std::invalid_argument& error) {
    std::cerr << "vantrel-service: " << error.what() << "\nTry 'vantrel-service --help'.\n";
    return 2;
  }

  // Signals are taken by sigwait in the main thread, not a handler, so that
  // the server stops cleanly and nothing is shared with a handler. Blocked
  // before any thread starts, so every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    // Any std::exception escaping Serve, such as a failure to open the database or a listener,
    // becomes a stderr line and exit status 1.
    return Serve(options, signals);
  } catch (const std::exception& error) {
    std::cerr << "vantrel-service: " << error.what() << "\n";
    return 1;
  }
}
