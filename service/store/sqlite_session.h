#pragma once
// A connection to an SQLite file in WAL mode, its prepared statements kept for reuse.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/sql_session.h"

// SQLite's handles, known here by name only.
struct sqlite3;
struct sqlite3_stmt;

namespace vantrel::service {

class SqliteSession final : public SqlSession {
 public:
  // Opens or creates the file; throws DatabaseError naming it. Sessions that
  // share `writers` take turns at writing without SQLite's sleeping busy wait.
  explicit SqliteSession(const std::filesystem::path& file, std::shared_ptr<std::mutex> writers = nullptr);

  [[nodiscard]] Backend Kind() const override { return Backend::kSqlite; }
  void ExecuteScript(std::string_view sql) override;
  using SqlSession::Query;
  SqlRows Query(std::string_view sql, std::span<const SqlParam> params) override;
  [[nodiscard]] bool Healthy() const override { return true; }
  // Takes the write lock at once, so two writers never deadlock upgrading a read lock.
  void BeginWrite() override;
  void EndWrite(bool commit) override;
  // A write transaction excludes every other writer already.
  void LockForTransaction(NamedLock) override {}
  // A lock file beside the database, locked with flock: released when the
  // process dies, as a PostgreSQL session's lock is.
  void Lock(NamedLock lock) override;
  bool TryLock(NamedLock lock) override;
  void Unlock(NamedLock lock) override;
  // SQLite has one writer: uploads must not wait for a whole import.
  [[nodiscard]] std::size_t WriteBatch() const override { return 500; }
  [[nodiscard]] bool HasColumn(std::string_view table, std::string_view column) override;

 private:
  struct CloseConnection {
    void operator()(sqlite3* db) const;
  };
  struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const;
  };
  // An open lock file; closing it releases the lock.
  class LockFile {
   public:
    // Waits for the lock unless `wait` is false; then Held() says whether it was free.
    LockFile(const std::filesystem::path& file, bool wait);
    [[nodiscard]] bool Held() const { return descriptor_ >= 0; }
    LockFile(LockFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    LockFile& operator=(LockFile&&) = delete;
    ~LockFile();

   private:
    int descriptor_ = -1;
  };
  // A prepared statement and, for each $N, its parameter's index (0: not
  // used): SQLite numbers parameters in the order they appear, and looking
  // each up by name costs the whole list.
  struct Statement {
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> handle;
    std::vector<int> slots;
  };

  const Statement& Prepared(std::string_view sql);
  [[noreturn]] void Fail(int status) const;

  std::filesystem::path file_;
  std::unique_ptr<sqlite3, CloseConnection> db_;
  [[nodiscard]] std::filesystem::path LockPath(NamedLock lock) const;

  std::map<NamedLock, LockFile> held_;
  std::unordered_map<std::string, Statement> statements_;
  std::shared_ptr<std::mutex> writers_;
  std::unique_lock<std::mutex> writing_;
};

}  // namespace vantrel::service
