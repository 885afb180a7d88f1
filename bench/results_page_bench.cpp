// The results page of one install against a large database: 1,000,000
// installs with 10 devices each (10,000,000 devices), filled by the benchmark
// itself, then pages of random installs fetched from the real routes over HTTP.
//
//   results_page_bench DATABASE [INSTALLS [PAGES]]   (an SQLite file or a postgresql:// URI; 201 pages)

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "routes/service_routes.h"
#include "web/web_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace service = vantrel::service;

// The columns the fill writes; those added since read as their defaults.
constexpr const char* kDeviceColumns =
    "submission_id, entry, name, maker, vendor, product, driver_version, driver_date, class, class_description, bus";

// Both paths make the install names "bench-1" to "bench-N", one submission per install with the
// same number as its id, and ten devices per submission with entries 0 to 9. The product is the
// hex of 4096+e, so it runs "1000" to "1009".
void Fill(service::SqlSession& session, long installs) {
  const std::string n = std::to_string(installs);
  // PostgreSQL gives the ids explicitly, so setval moves the submissions sequence to N; without
  // it, a later insert would draw an id that is already taken.
  if (session.Kind() == service::Backend::kPostgres) {
    session.ExecuteScript(
        "INSERT INTO installs (guid) SELECT 'bench-' || g FROM generate_series(1, " + n + ") g;"
        "INSERT INTO submissions (id, guid, os, app_version, login, username) "
        "  SELECT g, 'bench-' || g, '10.0.19045', '5.3.0', 0, '' FROM generate_series(1, " + n + ") g;"
        "SELECT setval(pg_get_serial_sequence('submissions', 'id'), " + n + ");"
        "INSERT INTO devices (" + std::string(kDeviceColumns) + ") SELECT s, e, 'Device ' || e, 'Maker', '8086', lpad(to_hex(4096 + e), 4, '0'), "
        "  '1.0.0.0', '1-1-2020', 'NET', 'Network adapters', 'PCI' "
        "  FROM generate_series(1, " + n + ") s, generate_series(0, 9) e;"
        "ANALYZE;");
    return;
  }
  // SQLite builds the rows in one transaction, taking each submission id from its install's rowid,
  // and then ANALYZE refreshes the planner's statistics.
  session.ExecuteScript(
      "BEGIN;"
      "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < " + n + ") "
      "  INSERT INTO installs (guid) SELECT 'bench-' || i FROM g;"
      "INSERT INTO submissions (id, guid, os, app_version, login, username) "
      "  SELECT rowid, guid, '10.0.19045', '5.3.0', 0, '' FROM installs;"
      "WITH RECURSIVE e(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM e WHERE j < 9) "
      "  INSERT INTO devices (" + std::string(kDeviceColumns) + ") SELECT s.id, e.j, 'Device ' || e.j, 'Maker', '8086', printf('%04X', 4096 + e.j), "
      "  '1.0.0.0', '1-1-2020', 'NET', 'Network adapters', 'PCI' FROM submissions s, e ORDER BY s.id, e.j;"
      "COMMIT; ANALYZE;");
}

// Converts a clock duration to fractional milliseconds.
double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: results_page_bench DATABASE [INSTALLS]\n");
    return 2;
  }
  // INSTALLS defaults to 1,000,000 and PAGES to 201. std::stol and std::stoi throw on text that is
  // not a number.
  const long installs = argc > 2 ? std::stol(argv[2]) : 1'000'000;
  const int pages = argc > 3 ? std::stoi(argv[3]) : 201;
  const auto pool = service::OpenDatabasePool(argv[1], 8);
  // The fill time covers every insert and the closing ANALYZE.
  const auto fill_start = Clock::now();
  {
    // Ten million rows take longer than any statement of a request may.
    const auto session = pool->Acquire();
    // The unbounded deadline and the session both end at the block's close, before the store and
    // the server are built, so requests run as usual.
    const service::StatementDeadline unbounded(*session, service::kNoDeadline);
    Fill(*session, installs);
  }
  service::SubmissionStore database(*pool);
  std::printf("filled: %ld installs, %ld devices in %.0f s\n", installs, installs * 10,
              Milliseconds(Clock::now() - fill_start) / 1000);

  service::ServiceRoutes routes(database);
  service::RouteTable table;
  routes.Install(table);
  // Port 0 lets the listener bind a free port, and the client reads the port actually bound back
  // from Listeners().
  const service::WebServer server(table, {{{"127.0.0.1", 0, false}}});
  httplib::Client client("127.0.0.1", server.Listeners().front().port);
  client.set_read_timeout(30);
  // A fixed seed makes every run with the same INSTALLS fetch the same sequence of installs.
  std::mt19937 random(7);
  std::vector<double> times;
  for (int i = 0; i < pages; ++i) {
    // Draws a number from 1 to INSTALLS, matching the names Fill wrote.
    const std::string guid = "bench-" + std::to_string(std::uniform_int_distribution<long>(1, installs)(random));
    const auto start = Clock::now();
    // The time covers the whole request and the reading of the page. It is recorded before the
    // status is checked.
    const auto page = client.Get("/UserCatch.asp?guid=" + guid);
    times.push_back(Milliseconds(Clock::now() - start));
    // A single missing page or any status other than 200 ends the run with exit code 1.
    if (!page || page->status != 200) {
      std::fprintf(stderr, "results_page_bench: %s gave no page\n", guid.c_str());
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  // With 201 pages, the median is index 100 and p99 is index 201*99/100 = 198 of the sorted times.
  std::printf("results page, one install of %ld: median %.2f ms, p99 %.2f ms, max %.2f ms\n", installs,
              times[times.size() / 2], times[times.size() * 99 / 100], times.back());
  return 0;
}
