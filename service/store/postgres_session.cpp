/*
 * Runs statements on one libpq connection without blocking. Each call sends with a PQsend
 * function, then Await flushes the output and polls the socket until the server has answered
 * whole, and gives up the connection once the statement deadline passes. Query prepares each
 * distinct SQL text once per connection under a generated name and reads every row as text. Check
 * sorts a failed result into DatabaseUnavailable, for a lost link or a retryable SQLSTATE, or
 * DatabaseError otherwise. Named locks are PostgreSQL advisory locks keyed by the NamedLock value.
 */
#include "store/postgres_session.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <vector>

#include "store/database_uri.h"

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

PostgresSession::PostgresSession(const std::string& uri) {
  // The URI's own connect_timeout, if any, comes later and wins.
  const std::string timeout = std::to_string(kConnectTimeout.count());
  const char* keys[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {timeout.c_str(), uri.c_str(), nullptr};
  // The final 1 makes libpq parse the URI given as dbname, and applies its keys after the earlier
  // connect_timeout.
  connection_.reset(PQconnectdbParams(keys, values, 1));
  // PQconnectdbParams returns null only when it cannot allocate. Any other failure comes back as a
  // connection with a bad status.
  if (!connection_) throw DatabaseUnavailable(RedactedUri(uri) + ": out of memory");
  if (PQstatus(connection_.get()) != CONNECTION_OK) {
    throw DatabaseUnavailable(RedactedUri(uri) + ": " + TrimmedMessage(PQerrorMessage(connection_.get())));
  }
  // "already exists, skipping" and the like are not news for a service's log.
  PQsetNoticeProcessor(connection_.get(), [](void*, const char*) {}, nullptr);
  // Statements are sent without blocking, so that a deadline holds while sending too.
  PQsetnonblocking(connection_.get(), 1);
}

void PostgresSession::Finish::operator()(pg_conn* connection) const { PQfinish(connection); }
void PostgresSession::Clear::operator()(pg_result* result) const { PQclear(result); }

bool PostgresSession::Healthy() const { return connection_ && PQstatus(connection_.get()) == CONNECTION_OK; }

bool PostgresSession::StillConnected() {
  if (!Healthy()) return false;
  // The service never listens for notifications, so an idle connection has
  // nothing to read unless its server is ending it (a restart, an idle
  // timeout, an administrator): a FATAL error, then the end of the stream.
  pollfd ready{PQsocket(connection_.get()), POLLIN, 0};
  // A zero timeout makes poll only look. A result of 0 means nothing is readable, so the
  // connection is still up; anything readable, or a poll error, counts as lost.
  return ::poll(&ready, 1, 0) == 0;
}

void PostgresSession::LockForTransaction(NamedLock lock) {
  // The server releases this lock itself when the transaction commits or rolls back, so no Unlock
  // pairs with it.
  Query("SELECT pg_advisory_xact_lock($1)", {static_cast<std::int64_t>(lock)});
}

void PostgresSession::Lock(NamedLock lock) {
  Query("SELECT pg_advisory_lock($1)", {static_cast<std::int64_t>(lock)});
}

bool PostgresSession::TryLock(NamedLock lock) {
  // The boolean arrives as text, "t" or "f".
  return Query("SELECT pg_try_advisory_lock($1)", {static_cast<std::int64_t>(lock)}).Text(0, 0) == "t";
}

void PostgresSession::Unlock(NamedLock lock) {
  Query("SELECT pg_advisory_unlock($1)", {static_cast<std::int64_t>(lock)});
}

bool PostgresSession::HasColumn(std::string_view table, std::string_view column) {
  return Query("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() "
               "AND table_name = $1 AND column_name = $2", {table, column}).Integer(0, 0) != 0;
}

// Dropping the connection makes Healthy false, so Return discards this session rather than lending
// it again.
void PostgresSession::Abandon(const std::string& why) {
  connection_.reset();
  prepared_.clear();
  throw DatabaseUnavailable(why);
}

void PostgresSession::WaitFor(short events, std::chrono::steady_clock::time_point due) {
  int timeout = -1;
  // A zero deadline (kNoDeadline) leaves the timeout at -1, so poll waits without limit.
  if (deadline_.count() > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // For a 5000 ms deadline the message reads "within 5 s".
      Abandon("the database did not answer within " + std::to_string(deadline_.count() / 1000) + " s");
    }
    timeout = static_cast<int>(left.count());
  }
  pollfd ready{PQsocket(connection_.get()), events, 0};
  // A poll that times out returns 0 and is not acted on here. The caller loops, and its next
  // WaitFor finds no time left and abandons.
  if (::poll(&ready, 1, timeout) < 0 && errno != EINTR) Abandon("the database connection failed");
}

void PostgresSession::Flush(std::chrono::steady_clock::time_point due) {
  while (true) {
    const int left = PQflush(connection_.get());
    if (left == 0) return;
    if (left < 0) Abandon(TrimmedMessage(PQerrorMessage(connection_.get())));
    WaitFor(POLLIN | POLLOUT, due);
    // Reading what the server says meanwhile keeps it from stalling on its own sends.
    if (PQconsumeInput(connection_.get()) == 0) Abandon(TrimmedMessage(PQerrorMessage(connection_.get())));
  }
}

PostgresSession::Result PostgresSession::Await(bool sent) {
  if (!sent) Check(Result());  // a connection given up sends nothing, and says so here
  // One due time covers the whole exchange, so sending, waiting and reading all count against the
  // same deadline.
  const auto due = std::chrono::steady_clock::now() + deadline_;
  Flush(due);
  Result last;
  Result first_failure;  // what a script reports
  while (true) {
    // Input is read only as the socket becomes readable, so PQgetResult below never blocks past
    // the deadline.
    while (PQisBusy(connection_.get()) != 0) {
      WaitFor(POLLIN, due);
      if (PQconsumeInput(connection_.get()) == 0) Abandon(TrimmedMessage(PQerrorMessage(connection_.get())));
    }
    Result next(PQgetResult(connection_.get()));
    // A null result ends the command. The first failure wins over the last success, so that in a
    // script the statement that failed is the one Check reports.
    if (!next) return first_failure ? std::move(first_failure) : std::move(last);
    const ExecStatusType status = PQresultStatus(next.get());
    // Later results are still read to the end, which leaves the connection ready for the next
    // command.
    if (!first_failure && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      first_failure = std::move(next);
    } else {
      last = std::move(next);
    }
  }
}

void PostgresSession::Check(const Result& result) const {
  if (!connection_) throw DatabaseUnavailable("the database connection was given up");
  // An absent result counts as a fatal error with no SQLSTATE, and so as unavailable below.
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
  const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  const std::string message = TrimmedMessage(PQerrorMessage(connection_.get()));
  // A dead link or a missing SQLSTATE means the client side failed. A statement error on a healthy
  // connection with a non-transient SQLSTATE throws plain DatabaseError.
  if (!Healthy() || state == nullptr || IsTransient(state)) throw DatabaseUnavailable(message);
  throw DatabaseError(message);
}

void PostgresSession::ExecuteScript(std::string_view sql) {
  // PQsendQuery accepts several statements separated by ';', which a script needs.
  const Result result = Await(PQsendQuery(connection_.get(), std::string(sql).c_str()) != 0);
  Check(result);
}

const std::string& PostgresSession::Prepared(std::string_view sql, int params) {
  const auto found = prepared_.find(std::string(sql));
  if (found != prepared_.end()) return found->second;
  // Names follow the map's size (s0, s1, …), so a name never repeats on one connection.
  std::string name = "s" + std::to_string(prepared_.size());
  // Null parameter types let the server infer each $n's type from the statement.
  const Result result = Await(PQsendPrepare(connection_.get(), name.c_str(), std::string(sql).c_str(), params, nullptr) != 0);
  Check(result);
  // The name is cached only after the server accepted the statement, since Check throws first. A
  // failed prepare is therefore tried again on the next call.
  return prepared_.emplace(std::string(sql), std::move(name)).first->second;
}

SqlRows PostgresSession::Query(std::string_view sql, std::span<const SqlParam> params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // The pointers refer into the caller's SqlParam strings, which live through this call. A NULL
  // parameter passes as a null pointer, and integers go as their decimal text.
  for (const SqlParam& param : params) values.push_back(param.IsNull() ? nullptr : param.Text().c_str());
  const std::string& name = Prepared(sql, static_cast<int>(values.size()));
  const Result result = Await(PQsendQueryPrepared(connection_.get(), name.c_str(), static_cast<int>(values.size()),
                                                  values.data(), nullptr, nullptr, 0) != 0);
  Check(result);
  SqlRows rows;
  const int count = PQntuples(result.get());
  const int columns = PQnfields(result.get());
  for (int r = 0; r < count; ++r) {
    SqlRows::Row row(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // A NULL column stays an empty optional, so SqlRows can tell NULL from ''.
      if (PQgetisnull(result.get(), r, c)) continue;
      row[static_cast<std::size_t>(c)] =
          std::string(PQgetvalue(result.get(), r, c), static_cast<std::size_t>(PQgetlength(result.get(), r, c)));
    }
    rows.Add(std::move(row));
  }
  return rows;
}

}  // namespace vantrel::service
