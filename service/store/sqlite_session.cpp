/*
 * Implements SqlSession over one SQLite file. Statements are prepared once per connection and
 * cached by their text, with each $n placeholder mapped to SQLite's own parameter index, and rows
 * are read whole as text. Write transactions begin with BEGIN IMMEDIATE under a mutex the pool's
 * sessions share, so writers in one process queue in memory instead of on SQLite's busy timeout.
 * Named locks are flock()ed files beside the database, kept in held_ until Unlock. BUSY and LOCKED
 * errors become DatabaseUnavailable, and all others DatabaseError.
 */
#include "store/sqlite_session.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vantrel::service {

namespace {

std::string_view LockName(NamedLock lock) {
  switch (lock) {
    case NamedLock::kMigration: return "migration";
    case NamedLock::kCatalogueImport: return "import";
    case NamedLock::kReportRecount: return "recount";
  }
  // Reached only for a value outside the enum's named members.
  return "lock";
}

}  // namespace

void SqliteSession::CloseConnection::operator()(sqlite3* db) const { sqlite3_close(db); }
void SqliteSession::FinalizeStatement::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

SqliteSession::LockFile::LockFile(const std::filesystem::path& file, bool wait) {
  descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The flock belongs to the open descriptor, so closing it releases the lock. With wait false,
  // LOCK_NB returns at once when another holder has it.
  if (descriptor_ >= 0 && ::flock(descriptor_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return;
  const int error = errno;
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  // A lock held elsewhere is no error for a try: descriptor_ stays -1 for TryLock to see.
  if (!wait && error == EWOULDBLOCK) return;
  throw DatabaseError(file.string() + ": " + std::strerror(error));
}

SqliteSession::LockFile::~LockFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::filesystem::path SqliteSession::LockPath(NamedLock lock) const {
  std::filesystem::path file = file_;
  // For example, /data/svc.db gives /data/svc.db-import.lock for kCatalogueImport.
  file += "-" + std::string(LockName(lock)) + ".lock";
  return file;
}

void SqliteSession::Lock(NamedLock lock) {
  // A lock this session holds already is kept as it is. A second flock on a new descriptor of the
  // same file would wait on this session's own lock.
  if (held_.contains(lock)) return;
  held_.emplace(lock, LockFile(LockPath(lock), true));
}

bool SqliteSession::TryLock(NamedLock lock) {
  if (held_.contains(lock)) return true;
  LockFile file(LockPath(lock), false);
  if (!file.Held()) return false;
  held_.emplace(lock, std::move(file));
  return true;
}

// Erasing destroys the LockFile, whose close releases the flock. Unlocking a lock not held does
// nothing.
void SqliteSession::Unlock(NamedLock lock) { held_.erase(lock); }

bool SqliteSession::HasColumn(std::string_view table, std::string_view column) {
  return Query("SELECT COUNT(*) FROM pragma_table_info($1) WHERE name = $2", {table, column}).Integer(0, 0) != 0;
}

SqliteSession::SqliteSession(const std::filesystem::path& file, std::shared_ptr<std::mutex> writers)
    : file_(file), writers_(std::move(writers)) {
  sqlite3* raw = nullptr;
  const int status = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The handle is kept even on failure, since it can carry the error message and still needs
  // closing.
  db_.reset(raw);
  if (status != SQLITE_OK) {
    throw DatabaseError(file.string() + ": " + (raw ? sqlite3_errmsg(raw) : "cannot open the database"));
  }
  // A statement waits up to 5000 ms for another connection's lock before failing with SQLITE_BUSY.
  sqlite3_busy_timeout(db_.get(), 5000);
  try {
    ExecuteScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  } catch (const DatabaseError& error) {
    throw DatabaseError(file.string() + ": " + error.what());
  }
}

void SqliteSession::Fail(int status) const {
  const std::string message = sqlite3_errmsg(db_.get());
  // BUSY and LOCKED mean another connection holds the database, so a retry may succeed.
  if (status == SQLITE_BUSY || status == SQLITE_LOCKED) throw DatabaseUnavailable(message);
  throw DatabaseError(message);
}

void SqliteSession::BeginWrite() {
  // The shared mutex stays held in writing_ until EndWrite. If BEGIN fails, it is released at once
  // so that other writers are not shut out.
  if (writers_) writing_ = std::unique_lock(*writers_);
  try {
    // IMMEDIATE takes the write lock at BEGIN, so a busy database fails here rather than midway
    // through the transaction.
    ExecuteScript("BEGIN IMMEDIATE");
  } catch (const DatabaseError&) {
    if (writing_.owns_lock()) writing_.unlock();
    throw;
  }
}

void SqliteSession::EndWrite(bool commit) {
  // The mutex is released on leaving, even when COMMIT or ROLLBACK throws.
  struct Release {
    std::unique_lock<std::mutex>& lock;
    ~Release() {
      if (lock.owns_lock()) lock.unlock();
    }
  } release{writing_};
  ExecuteScript(commit ? "COMMIT" : "ROLLBACK");
}

void SqliteSession::ExecuteScript(std::string_view sql) {
  char* message = nullptr;
  const int status = sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, &message);
  if (status == SQLITE_OK) return;
  const std::string text = message ? message : "unknown error";
  sqlite3_free(message);
  if (status == SQLITE_BUSY || status == SQLITE_LOCKED) throw DatabaseUnavailable(text);
  throw DatabaseError(text);
}

const SqliteSession::Statement& SqliteSession::Prepared(std::string_view sql) {
  auto found = statements_.find(std::string(sql));
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* raw = nullptr;
  const int status = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                        &raw, nullptr);
  if (status != SQLITE_OK) Fail(status);
  Statement prepared{decltype(Statement::handle)(raw), {}};
  for (int index = 1; index <= sqlite3_bind_parameter_count(raw); ++index) {
    const char* name = sqlite3_bind_parameter_name(raw, index);
    // In "… $2 … $1 …", SQLite numbers $2 as 1 and $1 as 2, so slots becomes {2, 1}. Other
    // parameter names keep no slot.
    const long number = name != nullptr && name[0] == '$' ? std::strtol(name + 1, nullptr, 10) : 0;
    if (number <= 0) continue;
    if (prepared.slots.size() < static_cast<std::size_t>(number)) prepared.slots.resize(static_cast<std::size_t>(number));
    prepared.slots[static_cast<std::size_t>(number - 1)] = index;
  }
  return statements_.emplace(std::string(sql), std::move(prepared)).first->second;
}

SqlRows SqliteSession::Query(std::string_view sql, std::span<const SqlParam> params) {
  const Statement& prepared = Prepared(sql);
  sqlite3_stmt* statement = prepared.handle.get();
  // A reset and clear give the cached statement a fresh start, so a parameter not bound below is
  // NULL rather than the last call's value.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  for (std::size_t i = 0; i < params.size() && i < prepared.slots.size(); ++i) {
    const int index = prepared.slots[i];
    if (index == 0) continue;  // not used by this statement
    const SqlParam& param = params[i];
    if (param.IsNull()) continue;
    if (param.IsInteger()) {
      // Integers are bound as 64-bit numbers recovered from the text that SqlParam stores.
      sqlite3_bind_int64(statement, index, std::stoll(param.Text()));
    } else {
      sqlite3_bind_text(statement, index, param.Text().data(), static_cast<int>(param.Text().size()), SQLITE_TRANSIENT);
    }
  }
  SqlRows rows;
  const int columns = sqlite3_column_count(statement);
  int status = SQLITE_ROW;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    SqlRows::Row row(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // sqlite3_column_text gives numbers as decimal text, so every non-NULL column arrives as a
      // string.
      if (sqlite3_column_type(statement, c) == SQLITE_NULL) continue;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
      row[static_cast<std::size_t>(c)] = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
    }
    rows.Add(std::move(row));
  }
  // The reset ends the statement's read before the status is checked, so it also happens when a
  // step fails.
  sqlite3_reset(statement);
  if (status != SQLITE_DONE) Fail(status);
  return rows;
}

}  // namespace vantrel::service
