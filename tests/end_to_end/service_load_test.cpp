// The stand-in service under many concurrent uploads, and killed in the middle
// of its writes: no upload lost or stored twice, the database always whole.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/service_process.h"
#include "real_hives.h"

namespace vantrel {
namespace {

// With 20 clients of 250 uploads each, the first test expects 5000 submissions rows and 5000 × 3 =
// 15000 device rows.
constexpr int kClients = 20;
constexpr int kUploadsPerClient = 250;
// The second test's partial-submission query checks for 3 devices per submission as a literal, so
// it must change along with this constant.
constexpr int kDevicesPerUpload = 3;

// A body of three devices whose OS field names the upload, so each is recognisable.
std::string Body(const std::string& marker) {
  std::string body;
  // Each device's fields carry its index as a suffix. Only the first device starts without a '&'.
  // For d = 1 the piece reads "&DPRD1=Device+1&DC1=Maker&DV1=8086&DP1=1001&...".
  for (int d = 0; d < kDevicesPerUpload; ++d) {
    const std::string n = std::to_string(d);
    body += (d ? "&DPRD" : "DPRD") + n + "=Device+" + n + "&DC" + n + "=Maker&DV" + n + "=8086&DP" + n + "=100" + n +
            "&DVR" + n + "=1.0&DD" + n + "=1-1-2020&DCLS" + n + "=NET&DF" + n + "=Network+adapters&DT" + n + "=PCI";
  }
  // DriverCount gets the last device index, 2. The guid field is sent empty, and the first test
  // expects a distinct GUID back for every upload.
  return body + "&DriverCount=" + std::to_string(kDevicesPerUpload - 1) + "&OS=" + marker +
         "&z-index=&guid=&AppVersion=5.3.0.0&login=false&username=&password=";
}

// One query's single number.
long long Scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  // A query that yields no row gives -1, which no COUNT result can equal, so the EXPECTs fail
  // instead of passing by chance.
  const long long value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  sqlite3_finalize(statement);
  return value;
}

std::string Text(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  std::string value;
  // When no row comes back, the result stays an empty string, which never equals the "ok" the
  // integrity check looks for.
  if (sqlite3_step(statement) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  return value;
}

// All client threads share one instance, and the mutex guards both sets. Because these are sets,
// their sizes count distinct values: two uploads answered with the same GUID would show up as a
// short guid count.
struct Acknowledged {
  std::mutex mutex;
  std::set<std::string> guids;
  std::set<std::string> markers;
};

// Each client uploads until its quota is done, the service stops answering, or `stop` is set.
void Client(int port, int client, int quota, Acknowledged& acknowledged, std::atomic<bool>& stop) {
  httplib::Client http("127.0.0.1", port);
  http.set_connection_timeout(5);
  http.set_read_timeout(30);
  // `stop` is read before each upload, so a thread already inside a request finishes or fails that
  // request first.
  for (int i = 0; i < quota && !stop; ++i) {
    // The marker is "client.index", so client 4's 17th upload is "4.16". Markers are unique across
    // all threads, and since each is sent as the OS field, COUNT(DISTINCT os) counts separate
    // uploads.
    const std::string marker = std::to_string(client) + "." + std::to_string(i);
    const auto result = http.Post("/VantrelCatch.asp", Body(marker), "application/x-www-form-urlencoded; charset=UTF-8");
    if (!result || result->status != 200) {
      // A thread gives up at its first failure. Once `stop` is set, failures are expected and go
      // unreported.
      if (!stop) ADD_FAILURE() << "client " << client << " upload " << i << ": "
                               << (result ? std::to_string(result->status) + " " + result->body
                                          : httplib::to_string(result.error()));
      return;
    }
    // Only uploads answered with 200 are recorded. The response body is the GUID the service hands
    // out.
    const std::lock_guard lock(acknowledged.mutex);
    acknowledged.guids.insert(result->body);
    acknowledged.markers.insert(marker);
  }
}

TEST(ServiceLoad, ConcurrentUploadsAreEachStoredOnce) {
  test::TempDir dir;
  const auto database = dir.Path() / "service.db";
  test::ServiceProcess service(VANTREL_SERVICE_BIN, database, {}, test::FleetOnLoopback());
  Acknowledged acknowledged;
  std::atomic<bool> stop = false;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // std::thread copies its arguments, so the shared state is passed through std::ref to make
    // every thread see the same objects.
    clients.emplace_back(Client, service.Port(), c, kUploadsPerClient, std::ref(acknowledged), std::ref(stop));
  }
  for (auto& thread : clients) thread.join();
  // Every thread has joined, so every upload has been answered. SIGTERM then lets the service
  // finish before the database file is opened here.
  service.Stop(SIGTERM);

  constexpr int kTotal = kClients * kUploadsPerClient;
  EXPECT_EQ(acknowledged.markers.size(), static_cast<std::size_t>(kTotal)) << "every upload answered";
  EXPECT_EQ(acknowledged.guids.size(), static_cast<std::size_t>(kTotal)) << "a new install GUID each";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM submissions"), kTotal);
  // Every marker is unique, so a distinct count equal to the row count means no upload was written
  // twice.
  EXPECT_EQ(Scalar(db, "SELECT COUNT(DISTINCT os) FROM submissions"), kTotal) << "none stored twice";
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM devices"), kTotal * kDevicesPerUpload);
  sqlite3_close(db);
}

TEST(ServiceLoad, KilledInTheMiddleOfWritesLeavesTheDatabaseWhole) {
  test::TempDir dir;
  const auto database = dir.Path() / "service.db";
  // This is declared outside the inner scope so the acknowledged sets outlive the service and the
  // threads that fill them.
  Acknowledged acknowledged;
  {
    test::ServiceProcess service(VANTREL_SERVICE_BIN, database, {}, test::FleetOnLoopback());
    std::atomic<bool> stop = false;
    std::vector<std::thread> clients;
    // A quota of 8 × 1000 = 8000 is far more than can be reached before the kill, so writes are
    // still in flight when it lands.
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back(Client, service.Port(), c, 1000, std::ref(acknowledged), std::ref(stop));
    }
    // Kill once a few hundred uploads are in, while the others are being written.
    for (int waited = 0; waited < 600; ++waited) {
      {
        const std::lock_guard lock(acknowledged.mutex);
        if (acknowledged.markers.size() >= 300) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;  // failures from here on are the kill's doing
    // The kill comes before the join: threads blocked in a request get an error and return.
    // Because `stop` is already true, those errors are not reported.
    service.Stop(SIGKILL);
    for (auto& thread : clients) thread.join();
  }
  // If the 30 s wait ran out first, the test stops here rather than judging a database with too
  // few writes.
  ASSERT_GE(acknowledged.markers.size(), 300u);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(Text(db, "PRAGMA integrity_check"), "ok");
  // Any submission without exactly 3 device rows would be an upload that survived the kill only in
  // part.
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM submissions s WHERE (SELECT COUNT(*) FROM devices d "
                       "WHERE d.submission_id = s.id) <> 3"),
            0)
      << "no submission kept in part";
  const long long stored = Scalar(db, "SELECT COUNT(*) FROM submissions");
  // This checks at least, not equality: an upload can be committed while its answer is lost to the
  // kill.
  EXPECT_GE(stored, static_cast<long long>(acknowledged.markers.size())) << "every answered upload was kept";
  EXPECT_EQ(Scalar(db, "SELECT COUNT(DISTINCT os) FROM submissions"), stored) << "none stored twice";
  sqlite3_close(db);

  // The service starts again on the same database and goes on.
  test::ServiceProcess again(VANTREL_SERVICE_BIN, database, {}, test::FleetOnLoopback());
  httplib::Client http("127.0.0.1", again.Port());
  const auto result = http.Post("/VantrelCatch.asp", Body("after"), "application/x-www-form-urlencoded; charset=UTF-8");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

}  // namespace
}  // namespace vantrel
