#pragma once
// One connection to the service's database, SQLite or PostgreSQL. Statements
// are written once for both: parameters are $1, $2, … and always bound, never
// spliced into the text.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::service {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database cannot be reached now (a restart, a full pool); the request may be tried again.
class DatabaseUnavailable : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

enum class Backend { kSqlite, kPostgres };

// The locks that serialise work among the processes sharing one database.
// The values are PostgreSQL advisory lock keys: any constants, never changed,
// since a process of the previous release may hold one during an upgrade.
enum class NamedLock : std::int64_t {
  kMigration = 7361001,        // bringing the schema up to date
  kCatalogueImport = 7361002,  // reading the catalogue folder into the database
  kReportRecount = 7361003,    // counting every install again for the reports
};

// How long a statement may go unanswered before the database counts as
// unavailable: a frozen server is an outage, not a wait.
inline constexpr std::chrono::seconds kStatementDeadline{5};

// A bound parameter: text, an integer or NULL.
class SqlParam {
 public:
  SqlParam(std::nullptr_t) {}  // NOLINT: NULL reads as nullptr at the call
  SqlParam(std::string_view text) : text_(std::string(text)), integer_(false) {}  // NOLINT
  SqlParam(const std::string& text) : SqlParam(std::string_view(text)) {}           // NOLINT
  SqlParam(const char* text) : SqlParam(std::string_view(text)) {}                  // NOLINT
  SqlParam(std::int64_t number) : text_(std::to_string(number)), integer_(true) {}  // NOLINT
  SqlParam(int number) : SqlParam(static_cast<std::int64_t>(number)) {}             // NOLINT

  [[nodiscard]] bool IsNull() const { return !text_; }
  [[nodiscard]] bool IsInteger() const { return integer_; }
  [[nodiscard]] const std::string& Text() const { return *text_; }

 private:
  std::optional<std::string> text_;
  bool integer_ = false;
};

// A query's answer, read whole: a submission's devices at most (100,000 rows),
// the catalogue's offers for a thousand devices, or a few rows.
class SqlRows {
 public:
  using Row = std::vector<std::optional<std::string>>;
  void Add(Row row) { rows_.push_back(std::move(row)); }

  [[nodiscard]] std::size_t Size() const { return rows_.size(); }
  [[nodiscard]] bool Empty() const { return rows_.empty(); }
  [[nodiscard]] bool IsNull(std::size_t row, std::size_t column) const { return !rows_[row][column]; }
  [[nodiscard]] std::string Text(std::size_t row, std::size_t column) const {
    return rows_[row][column].value_or(std::string());
  }
  [[nodiscard]] std::int64_t Integer(std::size_t row, std::size_t column) const;

 private:
  std::vector<Row> rows_;
};

class SqlSession {
 public:
  virtual ~SqlSession() = default;
  [[nodiscard]] virtual Backend Kind() const = 0;
  // Statements without parameters, several separated by ';'.
  virtual void ExecuteScript(std::string_view sql) = 0;
  virtual SqlRows Query(std::string_view sql, std::span<const SqlParam> params) = 0;
  // False once the connection is known to be lost; the pool then drops it.
  [[nodiscard]] virtual bool Healthy() const = 0;
  // Healthy, and an idle connection's server has not closed it meanwhile:
  // what the pool asks before lending a session out.
  [[nodiscard]] virtual bool StillConnected() { return Healthy(); }
  // kNoDeadline for none; SQLite's own wait for a lock stands instead.
  virtual void SetStatementDeadline(std::chrono::milliseconds) {}

  SqlRows Query(std::string_view sql, std::initializer_list<SqlParam> params = {}) {
    return Query(sql, std::span<const SqlParam>(params.begin(), params.size()));
  }
  // A transaction that writes, ended by EndWrite.
  virtual void BeginWrite() { ExecuteScript("BEGIN"); }
  virtual void EndWrite(bool commit) { ExecuteScript(commit ? "COMMIT" : "ROLLBACK"); }

  // Takes `lock` until the write transaction under way ends.
  virtual void LockForTransaction(NamedLock lock) = 0;
  // Takes `lock` across transactions, until Unlock or the process's end; see ScopedLock.
  virtual void Lock(NamedLock lock) = 0;
  // Takes `lock` as Lock does if no one holds it; false at once otherwise.
  virtual bool TryLock(NamedLock lock) = 0;
  virtual void Unlock(NamedLock lock) = 0;
  // How many pieces of a long write (files of an import) one transaction holds.
  [[nodiscard]] virtual std::size_t WriteBatch() const = 0;
  [[nodiscard]] virtual bool HasColumn(std::string_view table, std::string_view column) = 0;
};

// A named lock held for a scope.
class ScopedLock {
 public:
  ScopedLock(SqlSession& session, NamedLock lock) : session_(session), lock_(lock) { session_.Lock(lock_); }
  // Of a lock taken already (by TryLock).
  ScopedLock(SqlSession& session, NamedLock lock, std::adopt_lock_t) : session_(session), lock_(lock) {}
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  ~ScopedLock();

 private:
  SqlSession& session_;
  NamedLock lock_;
};

// No deadline: for work that may rightly take long (a migration, an import,
// waiting for another process's lock).
inline constexpr std::chrono::milliseconds kNoDeadline{0};

// A session's statement deadline for a scope, the usual one restored after.
class StatementDeadline {
 public:
  StatementDeadline(SqlSession& session, std::chrono::milliseconds deadline) : session_(session) {
    session_.SetStatementDeadline(deadline);
  }
  StatementDeadline(const StatementDeadline&) = delete;
  StatementDeadline& operator=(const StatementDeadline&) = delete;
  ~StatementDeadline() { session_.SetStatementDeadline(kStatementDeadline); }

 private:
  SqlSession& session_;
};

// Commits when asked, rolls back otherwise.
class WriteTransaction {
 public:
  explicit WriteTransaction(SqlSession& session) : session_(session) { session_.BeginWrite(); }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction();
  void Commit();

 private:
  SqlSession& session_;
  bool open_ = true;
};

}  // namespace vantrel::service
