// The administrator's reports over a large fleet, on either backend.
//
// First the real counting path: INSTALLS_COUNTED installs of 60 devices each
// uploaded, stored and counted as the upload page does, then counted again
// as after a catalogue change. Then the counts a million installs leave
// (200,000 devices no package fits, 5,000 packages, Zipf-like counts) are
// filled in, and every report is fetched over HTTP from the real routes,
// logged in, as HTML, JSON and CSV.
//
//   admin_reports_bench DATABASE [INSTALLS [INSTALLS_COUNTED]]   (an SQLite file or a postgresql:// URI)

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>
#include <vector>

#include "reports/fleet_reports.h"
#include "reports/fleet_tallies.h"
#include "routes/admin_routes.h"
#include "store/session_pool.h"
#include "web/web_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace service = vantrel::service;

// Converts a steady-clock duration to fractional milliseconds; the printed seconds divide this by
// 1000.
double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A machine's upload: 60 devices, a fifth of them of a kind shared by the whole fleet.
service::Upload MachineUpload(long machine) {
  service::Upload upload;
  upload.os = "10.0.19045";
  upload.machine = {"AMD64", "10", "0"};
  upload.app_version = machine % 3 == 0 ? "5.3.0.0" : "5.2.0.0";
  for (int d = 0; d < 60; ++d) {
    service::UploadedDevice device;
    // Devices 0 to 11 take kinds 0 to 11 on every machine, and the other 48 take machine * 7 + d,
    // so machine 2, device 20 is kind 34; neighbours overlap, as machine 0 covers kinds 12 to 59
    // and machine 1 covers 19 to 66.
    const long kind = d < 12 ? d : machine * 7 + d;
    char product[8];
    // The product code is the kind modulo 65536 as four upper-case hex digits, so kind 34 gives
    // 0022; the buffer of 8 holds the four digits and the terminator.
    std::snprintf(product, sizeof product, "%04lX", kind % 65536);
    device.name = "Device " + std::to_string(kind);
    device.class_name = "USB";
    device.bus = "USB";
    device.vendor = "1234";
    device.product = product;
    device.hardware_ids = "USB\\VID_1234&PID_" + std::string(product) + "&REV_0100\nUSB\\VID_1234&PID_" + product;
    device.compatible_ids = "USB\\Class_FF";
    device.driver_version = "1.0.0.0";
    device.driver_date = "1-1-2020";
    upload.devices.push_back(std::move(device));
  }
  return upload;
}

void CountRealUploads(service::SessionPool& pool, long installs) {
  service::SubmissionStore store(pool);
  service::FleetTallies tallies(pool, store, nullptr);
  const auto began = Clock::now();
  // Each install gets its own guid (counted-0, counted-1, ...), so every upload is counted as a
  // new install; the timing covers storing and counting together.
  for (long i = 0; i < installs; ++i) {
    const std::string guid = "counted-" + std::to_string(i);
    const service::Upload upload = MachineUpload(i);
    const std::int64_t id = store.StoreSubmission(guid, true, upload);
    tallies.Count(guid, {id, upload.os, upload.machine, upload.app_version, upload.devices});
  }
  const double stored_and_counted = Milliseconds(Clock::now() - began);
  std::printf("%ld uploads of 60 devices stored and counted: %.2f ms each\n", installs, stored_and_counted / static_cast<double>(installs));

  // report_state is emptied before the recount so RecountAll starts without any of it, while the
  // stored submissions stay.
  pool.Acquire()->ExecuteScript("DELETE FROM report_state");
  const auto recount = Clock::now();
  tallies.RecountAll(std::stop_token());
  const double seconds = Milliseconds(Clock::now() - recount) / 1000;
  // Installs per second of the recount: 2,000 installs in 4 s give 500/s, and a million would then
  // take 1e6 / 500 / 60, about 33 min.
  const double rate = static_cast<double>(installs) / seconds;
  std::printf("recount after a catalogue change: %.0f installs/s (a million in %.0f min)\n", rate, 1e6 / rate / 60);
}

// What the counts of `installs` installs look like: many rare devices, few common ones.
void FillCounts(service::SqlSession& session, long installs) {
  // The counts are spliced into the SQL as text; gaps is a fifth of the installs, so the default
  // million gives 200,000 gap rows.
  const std::string n = std::to_string(installs);
  const std::string gaps = std::to_string(installs / 5);
  const bool postgres = session.Kind() == service::Backend::kPostgres;
  // Yields the integers 1 to `to` under column `name`: Postgres uses generate_series, and SQLite
  // uses a recursive common table expression as a subquery.
  const auto series = [postgres](const std::string& name, const std::string& to) {
    return postgres ? "generate_series(1, " + to + ") " + name
                    : "(WITH RECURSIVE s(" + name + ") AS (SELECT 1 UNION ALL SELECT " + name + " + 1 FROM s WHERE " +
                          name + " < " + to + ") SELECT " + name + " FROM s)";
  };
  // Both dialects render g modulo 65536 as four upper-case hex digits, the same form MachineUpload
  // gives its product codes.
  const std::string hex = postgres ? "upper(lpad(to_hex(g % 65536), 4, '0'))" : "printf('%04X', g % 65536)";
  // The fill runs as one transaction. Gap g gets n / g + 1 in integer division, so with n =
  // 1,000,000 gap 1 has 1,000,001, gap 2 has 500,001 and gap 200,000 has 6. The '&REV_' || g
  // suffix keeps hardware IDs distinct where product codes repeat. Status tests id % 37 first, so
  // id 370 is invalid, not unsigned.
  session.ExecuteScript(
      "BEGIN;"
      "INSERT INTO installs (guid) SELECT 'bench-' || g FROM " + series("g", n) + ";"
      "INSERT INTO report_tallies (guid, submission_id, tally) SELECT 'bench-' || g, g, "
      "  '{\"architecture\":\"AMD64\",\"client\":\"5.3.0.0\",\"gaps\":[],\"packages\":[],\"windows\":\"10.0.19045\"}' FROM " +
      series("g", n) + ";"
      "INSERT INTO report_gaps (bus, vendor, product, hardware_id, installs, devices, class, name) "
      "  SELECT 'USB', 'BEEF', " + hex + ", 'USB\\VID_BEEF&PID_' || " + hex + " || '&REV_' || g, " + n + " / g + 1, " +
      n + " / g + 1, 'USB', 'Bench device ' || g FROM " + series("g", gaps) + ";"
      "INSERT INTO catalog_files (path, size, mtime, provider, problem) "
      "  SELECT 'bench' || g || '/driver.inf', 1000, 0, 'Vendor ' || (g % 50), '' FROM " + series("g", "5000") + ";"
      "INSERT INTO catalog_entries (file_id, bus, vendor, product, version_text) "
      "  SELECT id, 'USB', 'BEEF', 'F00D', '1.0.0.' || id FROM catalog_files WHERE path LIKE 'bench%';"
      "INSERT INTO catalog_signatures (file_id, architecture, catalogue, status, signer, problem) "
      "  SELECT id, 'amd64', 'driver.cat', CASE WHEN id % 37 = 0 THEN 'invalid' WHEN id % 10 = 0 THEN 'unsigned' "
      "  ELSE 'trusted' END, 'Vendor ' || (id % 50), CASE WHEN id % 37 = 0 THEN 'driver.sys does not match' ELSE '' END "
      "  FROM catalog_files WHERE path LIKE 'bench%';"
      "INSERT INTO report_packages (inf, installs, outranked, devices) "
      "  SELECT path, " + n + " / (id * 2), id % 7, " + n + " / id FROM catalog_files WHERE path LIKE 'bench%';"
      "INSERT INTO report_windows (version, architecture, installs) SELECT '10.1.' || g, 'AMD64', " + n +
      " / 40 FROM " + series("g", "40") + ";"
      "INSERT INTO report_clients (version, installs) SELECT '9.' || g || '.0.0', " + n + " / 12 FROM " +
      series("g", "12") + ";"
      "COMMIT; ANALYZE;");
}

void FetchReports(service::SessionPool& pool) {
  service::FleetReports reports(pool);
  // The login knows one user, bench, given the text after the first colon of the line
  // AdminUserLine makes for bench with password bench; the client sends the same pair.
  service::AdminLogin login({{"bench", [] {
                                const std::string line = service::AdminUserLine("bench", "bench");
                                return line.substr(line.find(':') + 1);
                              }()}});
  service::AdminRoutes admin(reports, login);
  service::RouteTable table;
  admin.Install(table);
  // Port 0 lets the system pick a free port, which the client reads back from the first listener.
  service::WebServer server(table, service::WebServerOptions{{{"127.0.0.1", 0, false}}});
  httplib::Client client("127.0.0.1", server.Listeners().front().port);
  client.set_read_timeout(60);
  client.set_basic_auth("bench", "bench");
  // Fetched before the timed loop, so that cost lands in none of the rows.
  client.Get("/admin/");  // the one login that costs an Argon2 hash
  std::printf("\n| report | median | slowest | bytes |\n|---|---|---|---|\n");
  for (const char* path : {"/admin/", "/admin/gaps", "/admin/gaps?page=1000", "/admin/gaps?per_page=1000&format=csv",
                           "/admin/gaps?page=4000&per_page=50&format=json", "/admin/updates",
                           "/admin/updates?per_page=1000&format=csv", "/admin/packages",
                           "/admin/packages?status=invalid&format=json", "/admin/windows", "/admin/clients?format=csv"}) {
    std::vector<double> times;
    std::size_t bytes = 0;
    // 21 fetches, an odd count, so after sorting times[10] is the exact median.
    for (int i = 0; i < 21; ++i) {
      const auto began = Clock::now();
      const auto answer = client.Get(path);
      times.push_back(Milliseconds(Clock::now() - began));
      // A failed or non-200 fetch prints the path, with status 0 when there was no answer, and
      // skips every report after it.
      if (!answer || answer->status != 200) {
        std::fprintf(stderr, "%s: %d\n", path, answer ? answer->status : 0);
        return;
      }
      bytes = answer->body.size();
    }
    std::ranges::sort(times);
    std::printf("| `%s` | %.1f ms | %.1f ms | %zu |\n", path, times[times.size() / 2], times.back(), bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: admin_reports_bench DATABASE [INSTALLS [INSTALLS_COUNTED]]\n");
    return 2;
  }
  // std::atol gives 0 for text that is not a number; the defaults are a million filled installs
  // and 2,000 counted ones.
  const long installs = argc > 2 ? std::atol(argv[2]) : 1'000'000;
  const long counted = argc > 3 ? std::atol(argv[3]) : 2'000;
  try {
    const auto pool = service::OpenDatabasePool(argv[1], 4);
    // The real uploads are counted and recounted before the fill, so the recount covers only those
    // installs.
    CountRealUploads(*pool, counted);
    const auto began = Clock::now();
    {
      const auto session = pool->Acquire();
      // The fill is one long script, so the statement time limit is lifted while this session is
      // held; the block hands the session back before the server needs the pool.
      const service::StatementDeadline unbounded(*session, service::kNoDeadline);
      FillCounts(*session, installs);
    }
    std::printf("the counts of %ld installs filled in %.0f s\n", installs, Milliseconds(Clock::now() - began) / 1000);
    FetchReports(*pool);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "admin_reports_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
