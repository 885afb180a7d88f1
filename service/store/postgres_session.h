#pragma once
// A connection to a PostgreSQL server through libpq, from a connection URI.

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "store/sql_session.h"

namespace vantrel::service {

// "postgresql://…" or "postgres://…".
bool IsPostgresUri(std::string_view text);
// The URI with any password replaced by "***", for messages and logs.
std::string RedactedUri(std::string_view uri);

class PostgresSession final : public SqlSession {
 public:
  // Connects; throws DatabaseUnavailable, naming the redacted URI, when it cannot.
  explicit PostgresSession(const std::string& uri);

  [[nodiscard]] Backend Kind() const override { return Backend::kPostgres; }
  void ExecuteScript(std::string_view sql) override;
  using SqlSession::Query;
  SqlRows Query(std::string_view sql, std::span<const SqlParam> params) override;
  [[nodiscard]] bool Healthy() const override { return PQstatus(connection_.get()) == CONNECTION_OK; }

 private:
  struct Finish {
    void operator()(PGconn* connection) const { PQfinish(connection); }
  };
  struct Clear {
    void operator()(PGresult* result) const { PQclear(result); }
  };
  using Result = std::unique_ptr<PGresult, Clear>;

  // Throws for a failed result: DatabaseUnavailable when the server or the link is at fault.
  void Check(const Result& result) const;

  // The name of `sql` prepared on this connection, preparing it the first time.
  const std::string& Prepared(std::string_view sql, int params);

  std::unique_ptr<PGconn, Finish> connection_;
  std::unordered_map<std::string, std::string> prepared_;  // statement -> its name
};

}  // namespace vantrel::service
