/*
 * Stores submissions and reads the last one back, each call leasing a session from the pool.
 * StoreSubmission runs inside one write transaction: it adds the install row when the install is
 * new, then the submission row and its devices in batched multi-row inserts. For a known install
 * it then removes every submission older than the last kept_ and their devices. Devices carry
 * their index in the upload as `entry`, so LastSubmission returns them in the uploaded order.
 */
#include "database.h"

#include <algorithm>

namespace vantrel::service {
namespace {

constexpr std::size_t kDeviceColumns = 11;
// 100 rows of 11 columns give 1,100 parameters per statement.
constexpr std::size_t kDevicesPerStatement = 100;  // 1,100 parameters: within both backends' limits

// "INSERT INTO devices … VALUES ($1, …, $11), ($12, …)" for `rows` devices.
std::string DeviceInsert(std::size_t rows) {
  std::string sql =
      "INSERT INTO devices (submission_id, entry, name, maker, vendor, product, driver_version, driver_date, "
      "class, class_description, bus) VALUES ";
  std::size_t param = 1;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "(" : ", (";
    for (std::size_t column = 0; column < kDeviceColumns; ++column) {
      sql += (column == 0 ? "$" : ", $") + std::to_string(param++);
    }
    sql += ")";
  }
  return sql;
}

void InsertDevices(SqlSession& session, std::int64_t submission, const std::vector<UploadedDevice>& devices) {
  std::vector<SqlParam> params;
  // For 250 devices the batches hold 100, 100 and 50 rows.
  for (std::size_t first = 0; first < devices.size(); first += kDevicesPerStatement) {
    const std::size_t rows = std::min(kDevicesPerStatement, devices.size() - first);
    params.clear();
    params.reserve(rows * kDeviceColumns);
    for (std::size_t i = first; i < first + rows; ++i) {
      const UploadedDevice& d = devices[i];
      // `entry` is the device's index in the whole upload, not within its batch, and the order
      // matches the column list in DeviceInsert.
      params.insert(params.end(), {submission, static_cast<std::int64_t>(i), d.name, d.maker, d.vendor, d.product,
                                   d.driver_version, d.driver_date, d.class_name, d.class_description, d.bus});
    }
    session.Query(DeviceInsert(rows), params);
  }
}

// The submissions older than the install's last `kept`.
constexpr const char* kOlderSubmissions =
    "SELECT id FROM submissions WHERE guid = $1 AND id < "
    "(SELECT id FROM submissions WHERE guid = $1 ORDER BY id DESC LIMIT 1 OFFSET $2)";

}  // namespace

// Any row for the GUID counts as known.
bool Database::KnowsGuid(const std::string& guid) {
  return !pool_.Acquire()->Query("SELECT 1 FROM installs WHERE guid = $1", {guid}).Empty();
}

void Database::StoreSubmission(const std::string& guid, bool new_install, const Upload& upload) {
  const SessionPool::Lease session = pool_.Acquire();
  WriteTransaction transaction(*session);
  if (new_install) session->Query("INSERT INTO installs (guid) VALUES ($1)", {guid});
  const std::int64_t id = session->Query(
      "INSERT INTO submissions (guid, os, app_version, login, username) VALUES ($1, $2, $3, $4, $5) RETURNING id",
      {guid, upload.os, upload.app_version, upload.login ? 1 : 0, upload.username}).Integer(0, 0);
  InsertDevices(*session, id, upload.devices);
  if (!new_install) {
    const std::int64_t offset = kept_ - 1;
    // Devices go first: both statements find the old submissions through the same subquery, and
    // once the submissions are deleted it would no longer find them for their devices.
    session->Query(std::string("DELETE FROM devices WHERE submission_id IN (") + kOlderSubmissions + ")", {guid, offset});
    session->Query(std::string("DELETE FROM submissions WHERE id IN (") + kOlderSubmissions + ")", {guid, offset});
  }
  transaction.Commit();
}

std::optional<Submission> Database::LastSubmission(const std::string& guid) {
  const SessionPool::Lease session = pool_.Acquire();
  // An unknown GUID gives nullopt, while a known install with no submissions gives an empty
  // Submission.
  if (session->Query("SELECT 1 FROM installs WHERE guid = $1", {guid}).Empty()) return std::nullopt;
  Submission submission;
  const SqlRows last = session->Query("SELECT id, os FROM submissions WHERE guid = $1 ORDER BY id DESC LIMIT 1", {guid});
  if (last.Empty()) return submission;
  submission.os = last.Text(0, 1);
  const SqlRows rows = session->Query(
      "SELECT name, maker, vendor, product, driver_version, driver_date, class, class_description, bus "
      "FROM devices WHERE submission_id = $1 ORDER BY entry", {last.Integer(0, 0)});
  submission.devices.reserve(rows.Size());
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    UploadedDevice d;
    std::size_t column = 0;
    // The pointers follow the SELECT's column order, so column index i fills the i-th field.
    for (std::string* text : {&d.name, &d.maker, &d.vendor, &d.product, &d.driver_version, &d.driver_date,
                              &d.class_name, &d.class_description, &d.bus}) {
      *text = rows.Text(r, column++);
    }
    submission.devices.push_back(std::move(d));
  }
  return submission;
}

void Database::Ping(std::chrono::milliseconds within) {
  const SessionPool::Lease session = pool_.Acquire(within);
  // Both the wait for a session and the query itself are bounded by `within`.
  const StatementDeadline deadline(*session, within);
  session->Query("SELECT 1");
}

long Database::SubmissionCount() {
  return static_cast<long>(pool_.Acquire()->Query("SELECT COUNT(*) FROM submissions").Integer(0, 0));
}

}  // namespace vantrel::service
