#pragma once
// Uploads for tests of several service processes: new installs told apart by
// their OS field, and the record of those the service acknowledged.

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "service/test_database.h"
#include "submissions/submission_store.h"

namespace vantrel::test {

constexpr int kDevicesPerUpload = 20;

// A new install's upload, its OS field the marker that tells uploads apart.
inline std::string UploadBody(const std::string& marker) {
  std::string body;
  for (int i = 0; i < kDevicesPerUpload; ++i) {
    const std::string n = std::to_string(i);
    body += "DPRD" + n + "=Device+" + n + "&DC" + n + "=Maker&DV" + n + "=8086&DP" + n + "=10" + n + "&DVR" + n +
            "=1.0&DD" + n + "=1-1-2020&DCLS" + n + "=NET&DF" + n + "=Network+adapters&DT" + n + "=PCI&";
  }
  return body + "DriverCount=" + std::to_string(kDevicesPerUpload - 1) + "&OS=" + marker + "&guid=";
}

// Uploads acknowledged with 200: GUID -> marker.
class Acknowledged {
 public:
  void Add(const std::string& guid, const std::string& marker) {
    const std::lock_guard lock(mutex_);
    uploads_[guid] = marker;
  }
  // Every acknowledged upload, read back whole from the database.
  void ExpectAllStoredWhole(const std::string& database) {
    const auto pool = service::OpenDatabasePool(database, 1);
    service::SubmissionStore store(*pool);
    for (const auto& [guid, marker] : uploads_) {
      const auto submission = store.LastSubmission(guid);
      ASSERT_TRUE(submission) << guid << " was acknowledged but is not stored";
      EXPECT_EQ(submission->os, marker);
      EXPECT_EQ(submission->devices.size(), static_cast<std::size_t>(kDevicesPerUpload)) << guid;
    }
    const auto devices = pool->Acquire()->Query("SELECT COUNT(*) FROM devices").Integer(0, 0);
    EXPECT_EQ(devices % kDevicesPerUpload, 0) << "no submission is stored by halves";
  }
  [[nodiscard]] std::size_t Size() {
    const std::lock_guard lock(mutex_);
    return uploads_.size();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> uploads_;
};

// One upload to `port`; its status, 0 when there was no answer.
inline int Upload(int port, const std::string& marker, Acknowledged& acknowledged) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(10);
  const auto answer = client.Post("/VantrelCatch.asp", UploadBody(marker), "application/x-www-form-urlencoded");
  if (!answer) return 0;
  if (answer->status == 200) acknowledged.Add(answer->body, marker);
  return answer->status;
}

// A fresh database on the PostgreSQL server pg_virtualenv started; skipped without one.
class PostgresFleet : public testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresReachable()) GTEST_SKIP() << "no PostgreSQL server (run under pg_virtualenv)";
    database_.emplace(TestBackend::kPostgres);
  }
  std::optional<TestDatabase> database_;
};

}  // namespace vantrel::test
