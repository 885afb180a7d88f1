#include "database.h"

#include <string_view>

namespace vantrel::service {
namespace {

constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS installs (
    guid TEXT PRIMARY KEY,
    created TEXT NOT NULL DEFAULT (datetime('now')));
  CREATE TABLE IF NOT EXISTS submissions (
    id INTEGER PRIMARY KEY,
    guid TEXT NOT NULL REFERENCES installs(guid),
    received TEXT NOT NULL DEFAULT (datetime('now')),
    os TEXT, app_version TEXT, login INTEGER, username TEXT);
  CREATE TABLE IF NOT EXISTS devices (
    submission_id INTEGER NOT NULL REFERENCES submissions(id),
    entry INTEGER NOT NULL,
    name TEXT, maker TEXT, vendor TEXT, product TEXT, driver_version TEXT, driver_date TEXT,
    class TEXT, class_description TEXT, bus TEXT,
    PRIMARY KEY (submission_id, entry));
  CREATE INDEX IF NOT EXISTS submissions_by_guid ON submissions(guid, id);
)sql";

}  // namespace

Connection OpenDatabase(const std::string& file) {
  sqlite3* raw = nullptr;
  const int status = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection db(raw);
  if (status != SQLITE_OK) throw DatabaseError(file + ": " + (raw ? sqlite3_errmsg(raw) : "cannot open the database"));
  sqlite3_busy_timeout(db.get(), 5000);
  try {
    service::Execute(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  } catch (const DatabaseError& error) {
    throw DatabaseError(file + ": " + error.what());
  }
  return db;
}

Database::Database(const std::filesystem::path& file) : db_(OpenDatabase(file.string())) {
  try {
    Execute(kSchema);
  } catch (const DatabaseError& error) {
    throw DatabaseError(file.string() + ": " + error.what());
  }
}

void Database::Execute(const char* sql) { service::Execute(db_.get(), sql); }

bool Database::KnowsGuid(const std::string& guid) {
  const Statement query = Prepare(db_.get(), "SELECT 1 FROM installs WHERE guid = ?1");
  Bind(query.get(), 1, guid);
  return sqlite3_step(query.get()) == SQLITE_ROW;
}

bool Database::StoreSubmission(const std::string& guid, bool new_install, const Upload& upload) {
  try {
    Execute("BEGIN IMMEDIATE");
  } catch (const DatabaseError&) {
    return false;
  }
  auto step = [](sqlite3_stmt* statement) { return sqlite3_step(statement) == SQLITE_DONE; };
  bool ok = true;
  if (new_install) {
    const Statement insert = Prepare(db_.get(), "INSERT INTO installs (guid) VALUES (?1)");
    Bind(insert.get(), 1, guid);
    ok = step(insert.get());
  }
  sqlite3_int64 submission = 0;
  if (ok) {
    const Statement insert = Prepare(db_.get(),
        "INSERT INTO submissions (guid, os, app_version, login, username) VALUES (?1, ?2, ?3, ?4, ?5)");
    Bind(insert.get(), 1, guid);
    Bind(insert.get(), 2, upload.os);
    Bind(insert.get(), 3, upload.app_version);
    sqlite3_bind_int(insert.get(), 4, upload.login ? 1 : 0);
    Bind(insert.get(), 5, upload.username);
    ok = step(insert.get());
    submission = sqlite3_last_insert_rowid(db_.get());
  }
  const Statement device_insert = Prepare(db_.get(),
      "INSERT INTO devices (submission_id, entry, name, maker, vendor, product, driver_version, driver_date, "
      "class, class_description, bus) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  for (std::size_t i = 0; ok && i < upload.devices.size(); ++i) {
    const UploadedDevice& d = upload.devices[i];
    sqlite3_reset(device_insert.get());
    sqlite3_bind_int64(device_insert.get(), 1, submission);
    sqlite3_bind_int64(device_insert.get(), 2, static_cast<sqlite3_int64>(i));
    int column = 3;
    for (const std::string* text : {&d.name, &d.maker, &d.vendor, &d.product, &d.driver_version, &d.driver_date,
                                    &d.class_name, &d.class_description, &d.bus}) {
      Bind(device_insert.get(), column++, *text);
    }
    ok = step(device_insert.get());
  }
  try {
    Execute(ok ? "COMMIT" : "ROLLBACK");
  } catch (const DatabaseError&) {
    Execute("ROLLBACK");
    return false;
  }
  return ok;
}

std::optional<Submission> Database::LastSubmission(const std::string& guid) {
  if (!KnowsGuid(guid)) return std::nullopt;
  Submission submission;
  const Statement last = Prepare(db_.get(), "SELECT id, os FROM submissions WHERE guid = ?1 ORDER BY id DESC LIMIT 1");
  Bind(last.get(), 1, guid);
  if (sqlite3_step(last.get()) != SQLITE_ROW) return submission;
  const sqlite3_int64 id = sqlite3_column_int64(last.get(), 0);
  submission.os = Column(last.get(), 1);
  const Statement query = Prepare(db_.get(),
      "SELECT name, maker, vendor, product, driver_version, driver_date, class, class_description, bus "
      "FROM devices WHERE submission_id = ?1 ORDER BY entry");
  sqlite3_bind_int64(query.get(), 1, id);
  std::vector<UploadedDevice>& devices = submission.devices;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    UploadedDevice d;
    int column = 0;
    for (std::string* text : {&d.name, &d.maker, &d.vendor, &d.product, &d.driver_version, &d.driver_date,
                              &d.class_name, &d.class_description, &d.bus}) {
      *text = Column(query.get(), column++);
    }
    devices.push_back(std::move(d));
  }
  return submission;
}

long Database::SubmissionCount() {
  const Statement query = Prepare(db_.get(), "SELECT COUNT(*) FROM submissions");
  return sqlite3_step(query.get()) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(query.get(), 0)) : 0;
}

}  // namespace vantrel::service
