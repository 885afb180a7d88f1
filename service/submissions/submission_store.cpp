/*
 * Stores each upload as one submissions row plus device rows in a single write transaction, and
 * prunes the install's older submissions within that same transaction. Device rows are written
 * with multi-row INSERTs whose columns and placeholders follow kDeviceFields, and they are read
 * back in that same order, so the field list is the schema both directions share. The constructor
 * adds any device columns an older database lacks before the other methods use them. Every method
 * takes its own session lease from the pool.
 */
#include "submissions/submission_store.h"

#include <algorithm>

namespace vantrel::service {
namespace {

// The submission, the entry, whether it has a driver, then every field.
constexpr std::size_t kDeviceColumns = 3 + kDeviceFields.size();
// Within both backends' limits on parameters (SQLite's 32,766, PostgreSQL's 65,535).
constexpr std::size_t kDevicesPerStatement = 100;

// Joins the columns with ", " in kDeviceFields order. DeviceInsert's parameters and SelectDevices'
// result columns both depend on this order.
std::string FieldColumns() {
  std::string columns;
  for (const DeviceField& field : kDeviceFields) (columns += columns.empty() ? "" : ", ") += field.column;
  return columns;
}

// "INSERT INTO devices … VALUES ($1, …, $11), ($12, …)" for `rows` devices.
std::string DeviceInsert(std::size_t rows) {
  // Built once, on the first call, because the field list is fixed.
  static const std::string head =
      "INSERT INTO devices (submission_id, entry, has_driver, " + FieldColumns() + ") VALUES ";
  std::string sql = head;
  // Placeholders keep counting across rows: with 11 columns a row, row 0 takes $1 to $11 and row 1
  // starts at $12.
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
  // Splits the upload into statements of at most kDevicesPerStatement rows, so 250 devices give
  // 100, 100 and 50. With no devices, no statement runs.
  for (std::size_t first = 0; first < devices.size(); first += kDevicesPerStatement) {
    const std::size_t rows = std::min(kDevicesPerStatement, devices.size() - first);
    params.clear();
    params.reserve(rows * kDeviceColumns);
    for (std::size_t i = first; i < first + rows; ++i) {
      params.emplace_back(submission);
      // The index counts across the whole upload, not within the batch, so ORDER BY entry returns
      // the devices in upload order.
      params.emplace_back(static_cast<std::int64_t>(i));
      params.emplace_back(devices[i].has_driver ? 1 : 0);
      // Values are pushed in FieldColumns order, so each one lands in its column.
      for (const DeviceField& field : kDeviceFields) params.emplace_back(devices[i].*(field.member));
    }
    session.Query(DeviceInsert(rows), params);
  }
}

std::vector<UploadedDevice> SelectDevices(SqlSession& session, std::int64_t submission) {
  static const std::string select =
      "SELECT has_driver, " + FieldColumns() + " FROM devices WHERE submission_id = $1 ORDER BY entry";
  const SqlRows rows = session.Query(select, {submission});
  std::vector<UploadedDevice> devices(rows.Size());
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    devices[r].has_driver = rows.Integer(r, 0) != 0;
    // Column 0 is has_driver, so field c is read from column c + 1.
    for (std::size_t c = 0; c < kDeviceFields.size(); ++c) devices[r].*(kDeviceFields[c].member) = rows.Text(r, c + 1);
  }
  return devices;
}

// A field added to the model gets its column here; the older rows read it as empty.
void AddMissingDeviceColumns(SqlSession& session) {
  WriteTransaction transaction(session);
  // Taken before the columns are checked, so each check and the ALTER that follows it run under
  // the migration lock.
  session.LockForTransaction(NamedLock::kMigration);
  for (const DeviceField& field : kDeviceFields) {
    if (!session.HasColumn("devices", field.column)) {
      session.ExecuteScript("ALTER TABLE devices ADD COLUMN " + std::string(field.column) + " TEXT");
    }
  }
  transaction.Commit();
}

// The submissions older than the install's last `kept`.
constexpr const char* kOlderSubmissions =
    "SELECT id FROM submissions WHERE guid = $1 AND id < "
    "(SELECT id FROM submissions WHERE guid = $1 ORDER BY id DESC LIMIT 1 OFFSET $2)";

}  // namespace

SubmissionStore::SubmissionStore(SessionPool& pool, int kept_submissions)
    : pool_(pool), kept_(kept_submissions < 1 ? 1 : kept_submissions) {
  AddMissingDeviceColumns(*pool_.Acquire());
}

bool SubmissionStore::KnowsGuid(const std::string& guid) {
  return !pool_.Acquire()->Query("SELECT 1 FROM installs WHERE guid = $1", {guid}).Empty();
}

std::int64_t SubmissionStore::StoreSubmission(const std::string& guid, bool new_install, const Upload& upload) {
  const SessionPool::Lease session = pool_.Acquire();
  WriteTransaction transaction(*session);
  if (new_install) session->Query("INSERT INTO installs (guid) VALUES ($1)", {guid});
  const std::int64_t id = session->Query(
      "INSERT INTO submissions (guid, os, app_version, login, username, architecture, os_major, os_minor) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
      {guid, upload.os, upload.app_version, upload.login ? 1 : 0, upload.username, upload.machine.architecture,
       upload.machine.os_major, upload.machine.os_minor}).Integer(0, 0);
  InsertDevices(*session, id, upload.devices);
  // A new install has only this submission, so there is nothing to prune.
  if (!new_install) {
    // OFFSET kept_ - 1 selects the kept_-th newest id: with 10 kept, offset 9 finds the tenth
    // newest, and every id below it is removed. With fewer submissions the subquery is empty, id <
    // NULL matches nothing, and nothing is deleted.
    const std::int64_t offset = kept_ - 1;
    // Devices are deleted first, while the submissions that select them still exist.
    session->Query(std::string("DELETE FROM devices WHERE submission_id IN (") + kOlderSubmissions + ")", {guid, offset});
    session->Query(std::string("DELETE FROM submissions WHERE id IN (") + kOlderSubmissions + ")", {guid, offset});
  }
  transaction.Commit();
  return id;
}

std::optional<Submission> SubmissionStore::LastSubmission(const std::string& guid) {
  const SessionPool::Lease session = pool_.Acquire();
  if (session->Query("SELECT 1 FROM installs WHERE guid = $1", {guid}).Empty()) return std::nullopt;
  Submission submission;
  const SqlRows last = session->Query(
      "SELECT id, os, architecture, os_major, os_minor, app_version FROM submissions WHERE guid = $1 "
      "ORDER BY id DESC LIMIT 1",
      {guid});
  // A known install with no submissions yields an empty Submission, not nullopt.
  if (last.Empty()) return submission;
  submission.id = last.Integer(0, 0);
  submission.os = last.Text(0, 1);
  submission.machine = {last.Text(0, 2), last.Text(0, 3), last.Text(0, 4)};
  submission.app_version = last.Text(0, 5);
  submission.devices = SelectDevices(*session, submission.id);
  return submission;
}

void SubmissionStore::Ping(std::chrono::milliseconds within) {
  const SessionPool::Lease session = pool_.Acquire(within);
  // Bounds the query itself as well as the wait for a session.
  const StatementDeadline deadline(*session, within);
  session->Query("SELECT 1");
}

long SubmissionStore::SubmissionCount() {
  return static_cast<long>(pool_.Acquire()->Query("SELECT COUNT(*) FROM submissions").Integer(0, 0));
}

}  // namespace vantrel::service
