#pragma once
// A connection to a PostgreSQL server through libpq, from a connection URI.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "store/sql_session.h"

// libpq's handles, known here by name only.
struct pg_conn;
struct pg_result;

namespace vantrel::service {

inline constexpr std::chrono::seconds kConnectTimeout{5};

class PostgresSession final : public SqlSession {
 public:
  // Connects within kConnectTimeout unless the URI sets connect_timeout;
  // throws DatabaseUnavailable, naming the redacted URI, when it cannot.
  explicit PostgresSession(const std::string& uri);

  [[nodiscard]] Backend Kind() const override { return Backend::kPostgres; }
  void ExecuteScript(std::string_view sql) override;
  using SqlSession::Query;
  SqlRows Query(std::string_view sql, std::span<const SqlParam> params) override;
  [[nodiscard]] bool Healthy() const override;
  [[nodiscard]] bool StillConnected() override;
  void SetStatementDeadline(std::chrono::milliseconds deadline) override { deadline_ = deadline; }
  void LockForTransaction(NamedLock lock) override;
  void Lock(NamedLock lock) override;
  bool TryLock(NamedLock lock) override;
  void Unlock(NamedLock lock) override;
  // One transaction for a whole import: other processes never see half a catalogue.
  [[nodiscard]] std::size_t WriteBatch() const override { return SIZE_MAX; }
  [[nodiscard]] bool HasColumn(std::string_view table, std::string_view column) override;

 private:
  struct Finish {
    void operator()(pg_conn* connection) const;
  };
  struct Clear {
    void operator()(pg_result* result) const;
  };
  using Result = std::unique_ptr<pg_result, Clear>;

  // Throws for a failed result: DatabaseUnavailable when the server or the link is at fault.
  void Check(const Result& result) const;
  // After a PQsend…: the statement's result, once the server has answered
  // whole. A server silent past the deadline (stopped, frozen, cut off) costs
  // the connection, so that the pool opens a new one.
  Result Await(bool sent);
  // Sends what libpq holds and waits for the server to be readable, within the deadline.
  void Flush(std::chrono::steady_clock::time_point due);
  void WaitFor(short events, std::chrono::steady_clock::time_point due);
  [[noreturn]] void Abandon(const std::string& why);

  // The name of `sql` prepared on this connection, preparing it the first time.
  const std::string& Prepared(std::string_view sql, int params);

  std::unique_ptr<pg_conn, Finish> connection_;
  std::chrono::milliseconds deadline_ = kStatementDeadline;
  std::unordered_map<std::string, std::string> prepared_;  // statement -> its name
};

}  // namespace vantrel::service
