// Several service processes on one PostgreSQL server, as a fleet runs them:
// a process killed mid-load and a database restarted mid-load lose no upload
// that was acknowledged, and store nothing by halves. A process stopped with
// SIGTERM mid-load (a restart, a rolling update) finishes what it began, on
// either backend.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "submissions/submission_store.h"
#include "end_to_end/fleet_uploads.h"
#include "end_to_end/service_process.h"
#include "service/test_database.h"
#include "end_to_end/raw_peer.h"
#include "tools/run_program.h"

namespace vantrel {
namespace {

using test::Acknowledged;
using test::PostgresFleet;
using test::Upload;
using test::UploadBody;
using test::kDevicesPerUpload;

// SIGTERM while uploads stream in, one of them half sent: the service stops
// taking connections, finishes the half-sent upload, stores every upload it
// acknowledged whole, and exits 0.
void StopMidLoad(const std::string& database) {
  test::ServiceProcess service(VANTREL_SERVICE_BIN, database, std::filesystem::path(), test::FleetOnLoopback());
  Acknowledged acknowledged;
  std::atomic<int> sent = 0;
  std::atomic<bool> stopped = false;
  std::vector<std::thread> uploaders;
  // Four uploaders post in a loop, each ending at its first upload that gets no answer (status 0)
  // or once `stopped` is set; `sent` counts uploads that got any answer, whatever its status, and
  // each marker's "run-t.i" form keeps every upload's OS field distinct.
  for (int t = 0; t < 4; ++t) {
    uploaders.emplace_back([&, t] {
      for (int i = 0; i < 200 && !stopped; ++i) {  // bounded: 800 uploads at most
        // A 0 here means the connection was refused or timed out, which is expected once the
        // stopping service closes its listener, so the thread ends instead of retrying.
        if (Upload(service.Port(), "run-" + std::to_string(t) + "." + std::to_string(i), acknowledged) == 0) break;
        ++sent;
      }
    });
  }
  // The half-sent upload goes over a raw Peer so that its head and the first half of its body
  // reach the service before SIGTERM and the rest only after it, an order an httplib client cannot
  // produce.
  const std::string body = UploadBody("half-sent");
  test::Peer slow(service.Port());
  ASSERT_TRUE(slow.Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                        "application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2)));
  // Waits until at least 40 uploads were answered, at most 400 × 25 ms = 10 s, so the signal lands
  // while traffic is flowing.
  for (int i = 0; i < 400 && sent < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // Stop waits for the process to exit, so it runs on its own thread while this one finishes the
  // half-sent request; its exit status is checked there.
  std::thread stop([&] { EXPECT_EQ(service.Stop(SIGTERM), 0) << "a stop is not a failure"; });
  // Half a second for the service to act on SIGTERM and stop accepting before the next check.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(test::Peer(service.Port()).Connected()) << "no new connection once stopping";
  // The second half goes out after SIGTERM: a connection accepted before the stop must still be
  // read to its end and answered.
  ASSERT_TRUE(slow.Send(body.substr(body.size() / 2)));
  // Returns once the service closes the connection, which it should do after answering with
  // Connection: close; 10 s at most.
  const std::string answer = slow.ReadAll();
  // The stop thread is joined before `stopped` is set, so uploaders run until the process has
  // exited; joining them then cannot hang, as each ends at its first 0 or after 200 uploads.
  stop.join();
  stopped = true;
  for (auto& uploader : uploaders) uploader.join();

  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << "its connection is not kept" << answer;
  // The body after the blank line is the GUID the service assigned, recorded like the others so
  // that ExpectAllStoredWhole checks the half-sent upload too.
  acknowledged.Add(answer.substr(answer.find("\r\n\r\n") + 4), "half-sent");
  EXPECT_GE(acknowledged.Size(), 40u);
  acknowledged.ExpectAllStoredWhole(database);
}

TEST_F(PostgresFleet, TwoProcessesLoseNoAcknowledgedUploadWhenOneIsKilled) {
  std::optional<test::ServiceProcess> first(std::in_place, VANTREL_SERVICE_BIN, database_->Location(), std::filesystem::path(), test::FleetOnLoopback());
  const test::ServiceProcess second(VANTREL_SERVICE_BIN, database_->Location(), std::filesystem::path(), test::FleetOnLoopback());
  std::atomic<int> first_port = first->Port();
  Acknowledged acknowledged;
  std::atomic<int> sent = 0;
  std::vector<std::thread> uploaders;
  for (int t = 0; t < 4; ++t) {
    uploaders.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {  // bounded: 600 uploads in all
        // Even and odd (i + t) alternate each thread between the two processes; `first_port` is
        // atomic because the main thread replaces it with the restarted process's port while
        // uploaders read it.
        const int port = (i + t) % 2 == 0 ? first_port.load() : second.Port();
        // The status is not checked: uploads to the killed process fail and are simply never added
        // to `acknowledged`.
        Upload(port, "run-" + std::to_string(t) + "." + std::to_string(i), acknowledged);
        ++sent;
      }
    });
  }
  while (sent < 150) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL lets the process finish nothing; uploads it answered 200 before dying must still be
  // whole in the database.
  first->Stop(SIGKILL);
  // Until `first_port` is updated on the next line, uploaders aimed at the first process still try
  // the dead one's port.
  first.emplace(VANTREL_SERVICE_BIN, database_->Location(), std::filesystem::path(), test::FleetOnLoopback());
  first_port = first->Port();
  for (auto& uploader : uploaders) uploader.join();

  // Uploads to the killed process fail fast while it restarts; the rest are served.
  EXPECT_GE(acknowledged.Size(), 150u) << "uploads are served";
  acknowledged.ExpectAllStoredWhole(database_->Location());
}

TEST_F(PostgresFleet, ADatabaseRestartGives503ThenTheServiceGoesOnWithoutARestart) {
  const test::ServiceProcess service(VANTREL_SERVICE_BIN, database_->Location(), std::filesystem::path(), test::FleetOnLoopback());
  Acknowledged acknowledged;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Upload(service.Port(), "before-" + std::to_string(i), acknowledged), 200);

  // Stops the cluster named regress of the version in $PGVERSION in fast mode, which breaks the
  // service's open database connections under it.
  ASSERT_EQ(std::system("pg_ctlcluster \"$PGVERSION\" regress stop -m fast"), 0);
  for (int i = 0; i < 5; ++i) {
    // Each must be a 503, not a 0: the service stays up and answers while the database is gone.
    EXPECT_EQ(Upload(service.Port(), "during-" + std::to_string(i), acknowledged), 503) << "while the server is down";
  }
  ASSERT_EQ(std::system("pg_ctlcluster \"$PGVERSION\" regress start"), 0);
  int status = 0;
  // Retries for up to 50 × 200 ms = 10 s; the first 200 shows the service reconnected by itself,
  // without a restart.
  for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {  // the server may still be starting
    status = Upload(service.Port(), "after-" + std::to_string(attempt), acknowledged);
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(status, 200);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Upload(service.Port(), "later-" + std::to_string(i), acknowledged), 200);
  // The 503 uploads were never added to `acknowledged`, so only the before, after and later
  // uploads are checked.
  acknowledged.ExpectAllStoredWhole(database_->Location());
}

// The test's own PostgreSQL server, every process of it stopped with SIGSTOP
// for the life of the object: a database that neither answers nor fails.
class FrozenServer {
 public:
  FrozenServer() {
    // Reads the postmaster's PID from the number after "PID: " in pg_ctlcluster's status output;
    // when it is absent `postmaster_` stays -1, Signal does nothing and Frozen reports false.
    const auto status = test::RunProgram("/bin/sh", {"-c", "pg_ctlcluster \"$PGVERSION\" regress status"});
    const auto at = status.out.find("PID: ");
    if (at != std::string::npos) postmaster_ = std::atoi(status.out.c_str() + at + 5);
    Signal("STOP");
  }
  FrozenServer(const FrozenServer&) = delete;
  FrozenServer& operator=(const FrozenServer&) = delete;
  // Resuming with SIGCONT here means leaving the test's scope, even through a failed ASSERT,
  // unfreezes the server.
  ~FrozenServer() { Signal("CONT"); }
  [[nodiscard]] bool Frozen() const { return postmaster_ > 0; }

 private:
  void Signal(const std::string& name) const {
    if (postmaster_ <= 0) return;
    const std::string pid = std::to_string(postmaster_);
    // pkill -P signals the postmaster's children, then kill signals the postmaster itself; under
    // STOP the server keeps its sockets open but never answers.
    std::system(("pkill -" + name + " -P " + pid + "; kill -" + name + " " + pid).c_str());
  }
  pid_t postmaster_ = -1;
};

TEST_F(PostgresFleet, AFrozenDatabaseIsAnOutageThatPagesWithoutItDoNotShare) {
  const test::ServiceProcess service(VANTREL_SERVICE_BIN, database_->Location(), std::filesystem::path(),
                                     test::FleetOnLoopback());
  Acknowledged acknowledged;
  ASSERT_EQ(Upload(service.Port(), "before", acknowledged), 200);
  {
    const FrozenServer frozen;
    ASSERT_TRUE(frozen.Frozen()) << "the test's server was not found";
    httplib::Client client("127.0.0.1", service.Port());
    // Gives the service 20 s to give up on the frozen database and answer; no answer at all fails
    // the ASSERT below.
    client.set_read_timeout(20);
    const auto upload = client.Post("/VantrelCatch.asp", UploadBody("frozen"), "application/x-www-form-urlencoded");
    ASSERT_TRUE(upload) << "no answer while the database is frozen";
    EXPECT_EQ(upload->status, 503);
    EXPECT_EQ(upload->get_header_value("Retry-After"), "5");
    // A page that needs no database still answers 200 while uploads and /healthz report 503.
    const auto join = client.Get("/Join.asp");
    ASSERT_TRUE(join);
    EXPECT_EQ(join->status, 200);
    const auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_EQ(health->body, "database unavailable\n");
  }
  int status = 0;
  // After SIGCONT the server may take a moment to answer again; retried for up to 10 s.
  for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
    status = Upload(service.Port(), "after-" + std::to_string(attempt), acknowledged);
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(status, 200) << "the service goes on once the database does";
  httplib::Client client("127.0.0.1", service.Port());
  EXPECT_EQ(client.Get("/healthz")->status, 200);
  acknowledged.ExpectAllStoredWhole(database_->Location());
}

// The same stop scenario on PostgreSQL, through the fixture that skips without a server, and below
// on a database file in a temporary folder.
TEST_F(PostgresFleet, ASigtermMidLoadFinishesWhatItBeganAndExitsCleanly) { StopMidLoad(database_->Location()); }

TEST(ServiceStop, ASigtermMidLoadFinishesWhatItBeganAndExitsCleanly) {
  const test::TempDir dir;
  StopMidLoad((dir.Path() / "service.db").string());
}

}  // namespace
}  // namespace vantrel
