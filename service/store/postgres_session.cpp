#include "store/postgres_session.h"

#include <vector>

namespace vantrel::service {
namespace {

std::string TrimmedMessage(const char* message) {
  std::string text = message ? message : "unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Connection lost, server shutting down or starting, or a conflict that a retry resolves.
bool IsTransient(std::string_view sqlstate) {
  return sqlstate.starts_with("08") || sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03" ||
         sqlstate == "40001" || sqlstate == "40P01";
}

}  // namespace

bool IsPostgresUri(std::string_view text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::string RedactedUri(std::string_view uri) {
  const auto scheme = uri.find("://");
  const auto at = uri.find('@');
  if (scheme == std::string_view::npos || at == std::string_view::npos) return std::string(uri);
  const auto colon = uri.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at) return std::string(uri);
  return std::string(uri.substr(0, colon + 1)) + "***" + std::string(uri.substr(at));
}

PostgresSession::PostgresSession(const std::string& uri) : connection_(PQconnectdb(uri.c_str())) {
  if (!connection_) throw DatabaseUnavailable(RedactedUri(uri) + ": out of memory");
  if (PQstatus(connection_.get()) != CONNECTION_OK) {
    throw DatabaseUnavailable(RedactedUri(uri) + ": " + TrimmedMessage(PQerrorMessage(connection_.get())));
  }
  // "already exists, skipping" and the like are not news for a service's log.
  PQsetNoticeProcessor(connection_.get(), [](void*, const char*) {}, nullptr);
}

void PostgresSession::Check(const Result& result) const {
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
  const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  const std::string message = TrimmedMessage(PQerrorMessage(connection_.get()));
  if (!Healthy() || state == nullptr || IsTransient(state)) throw DatabaseUnavailable(message);
  throw DatabaseError(message);
}

void PostgresSession::ExecuteScript(std::string_view sql) {
  const Result result(PQexec(connection_.get(), std::string(sql).c_str()));
  Check(result);
}

const std::string& PostgresSession::Prepared(std::string_view sql, int params) {
  const auto found = prepared_.find(std::string(sql));
  if (found != prepared_.end()) return found->second;
  std::string name = "s" + std::to_string(prepared_.size());
  const Result result(PQprepare(connection_.get(), name.c_str(), std::string(sql).c_str(), params, nullptr));
  Check(result);
  return prepared_.emplace(std::string(sql), std::move(name)).first->second;
}

SqlRows PostgresSession::Query(std::string_view sql, std::span<const SqlParam> params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const SqlParam& param : params) values.push_back(param.IsNull() ? nullptr : param.Text().c_str());
  const std::string& name = Prepared(sql, static_cast<int>(values.size()));
  const Result result(PQexecPrepared(connection_.get(), name.c_str(), static_cast<int>(values.size()), values.data(),
                                     nullptr, nullptr, 0));
  Check(result);
  SqlRows rows;
  const int count = PQntuples(result.get());
  const int columns = PQnfields(result.get());
  for (int r = 0; r < count; ++r) {
    SqlRows::Row row(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(result.get(), r, c)) continue;
      row[static_cast<std::size_t>(c)] =
          std::string(PQgetvalue(result.get(), r, c), static_cast<std::size_t>(PQgetlength(result.get(), r, c)));
    }
    rows.Add(std::move(row));
  }
  return rows;
}

}  // namespace vantrel::service
