#pragma once
// A bounded pool of database sessions shared by the service's workers. A
// session is checked when it is taken: one whose connection was lost is
// dropped and a new one opened in its place, so the service outlives a
// database restart.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/sql_session.h"

namespace vantrel::service {

class SessionPool {
 public:
  using Opener = std::function<std::unique_ptr<SqlSession>()>;
  SessionPool(Backend backend, Opener open, std::size_t size, std::chrono::milliseconds wait);

  // A session on loan; returned to the pool when it goes out of scope.
  class Lease {
   public:
    Lease(SessionPool& pool, std::unique_ptr<SqlSession> session) : pool_(&pool), session_(std::move(session)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (session_) pool_->Return(std::move(session_));
    }
    SqlSession& operator*() const { return *session_; }
    SqlSession* operator->() const { return session_.get(); }

   private:
    SessionPool* pool_;
    std::unique_ptr<SqlSession> session_;
  };

  // Throws DatabaseUnavailable when no session is free within the pool's
  // wait (or `wait`), or when a new one cannot connect.
  Lease Acquire() { return Acquire(wait_); }
  Lease Acquire(std::chrono::milliseconds wait);
  [[nodiscard]] Backend Kind() const { return backend_; }

  struct Figures {
    std::size_t open = 0;  // idle and on loan
    std::size_t on_loan = 0;
    std::uint64_t waits = 0;     // takes that waited for a session and got one
    std::uint64_t timeouts = 0;  // takes that waited in vain
  };
  [[nodiscard]] Figures Now();

 private:
  void Return(std::unique_ptr<SqlSession> session);

  const Backend backend_;
  const Opener open_;
  const std::size_t size_;
  const std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<SqlSession>> idle_;
  std::size_t open_count_ = 0;  // idle and on loan
  std::uint64_t waits_ = 0;
  std::uint64_t timeouts_ = 0;
};

// The database at `location`: a postgresql:// or postgres:// URI, else an
// SQLite file. Opens one session at once, so a wrong address or file fails at
// start with a message that names it, and brings the schema up to date.
std::unique_ptr<SessionPool> OpenDatabasePool(const std::string& location, std::size_t size);

}  // namespace vantrel::service
