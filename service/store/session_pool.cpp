/*
 * Lends database sessions up to a fixed count, tracked under one mutex in open_count_, which
 * counts idle sessions and those on loan together. Acquire reuses an idle session that still
 * answers, or else opens a new one outside the lock. Return keeps a healthy session, frees the
 * slot of a failed one, and wakes one waiter. OpenDatabasePool picks the backend from the location
 * and migrates the schema on a first session.
 */
#include "store/session_pool.h"

#include "store/database_uri.h"
#include "store/postgres_session.h"
#include "store/schema.h"
#include "store/sqlite_session.h"

namespace vantrel::service {

SessionPool::SessionPool(Backend backend, Opener open, std::size_t size, std::chrono::milliseconds wait)
    : backend_(backend), open_(std::move(open)), size_(size == 0 ? 1 : size), wait_(wait) {}

SessionPool::Lease SessionPool::Acquire(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  const auto free = [this] { return !idle_.empty() || open_count_ < size_; };
  if (!free()) {
    if (!returned_.wait_for(lock, wait, free)) {
      ++timeouts_;
      throw DatabaseUnavailable("every database connection is busy");
    }
    ++waits_;
  }
  while (!idle_.empty()) {
    std::unique_ptr<SqlSession> session = std::move(idle_.back());
    idle_.pop_back();
    if (session->StillConnected()) return Lease(*this, std::move(session));
    --open_count_;  // its server went away while it was idle; a new one takes its place
  }
  // The slot is counted under the lock before opening, so concurrent Acquires cannot pass size_
  // while this one connects unlocked.
  ++open_count_;
  lock.unlock();
  try {
    return Lease(*this, open_());
  } catch (...) {
    lock.lock();
    // A failed open gives its slot back and wakes a waiter, who may then open one itself.
    --open_count_;
    returned_.notify_one();
    throw;
  }
}

SessionPool::Figures SessionPool::Now() {
  const std::lock_guard lock(mutex_);
  return {open_count_, open_count_ - idle_.size(), waits_, timeouts_};
}

void SessionPool::Return(std::unique_ptr<SqlSession> session) {
  const std::lock_guard lock(mutex_);
  if (session->Healthy()) {
    idle_.push_back(std::move(session));
  } else {
    --open_count_;  // the idle ones are checked when they are taken
  }
  returned_.notify_one();
}

std::unique_ptr<SessionPool> OpenDatabasePool(const std::string& location, std::size_t size) {
  const bool postgres = IsPostgresUri(location);
  // The pool's SQLite sessions share this mutex, so their write transactions take turns within the
  // process.
  auto writers = std::make_shared<std::mutex>();
  SessionPool::Opener open = [location, postgres, writers]() -> std::unique_ptr<SqlSession> {
    if (postgres) return std::make_unique<PostgresSession>(location);
    return std::make_unique<SqliteSession>(location, writers);
  };
  auto pool = std::make_unique<SessionPool>(postgres ? Backend::kPostgres : Backend::kSqlite, std::move(open), size,
                                            std::chrono::seconds(5));
  const SessionPool::Lease first = pool->Acquire();
  try {
    // The guard ends with the try block, restoring the usual deadline before the lease returns the
    // session.
    const StatementDeadline unbounded(*first, kNoDeadline);
    MigrateSchema(*first);
  } catch (const DatabaseError& error) {
    throw DatabaseError(DatabaseName(location) + ": " + error.what());
  }
  return pool;
}

}  // namespace vantrel::service
