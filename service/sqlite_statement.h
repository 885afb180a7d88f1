/*
 * Wraps raw SQLite handles in unique_ptr types whose deleters finalize statements and close
 * connections. Failures in a prepare or exec become a DatabaseError that carries SQLite's message.
 */
#pragma once
// Prepared SQLite statements with RAII and the few binding helpers the
// service's stores share.

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel::service {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

inline Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    throw DatabaseError(std::string("cannot prepare a query: ") + sqlite3_errmsg(db));
  }
  return Statement(raw);
}

inline void Bind(sqlite3_stmt* statement, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view's storage may go away right after
  // the call. The explicit length means the text needs no terminator.
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

inline std::string Column(sqlite3_stmt* statement, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  // A NULL column gives a null pointer and comes back as an empty string, so NULL and '' read the
  // same here. The byte count is taken after the text call so that it matches the converted text.
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index))) : std::string();
}

inline void Execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message ? message : "unknown error";
    // The message is copied before sqlite3_free releases it.
    sqlite3_free(message);
    throw DatabaseError(text);
  }
}

// Opens or creates the file in WAL mode; throws DatabaseError naming it.
Connection OpenDatabase(const std::string& file);

}  // namespace vantrel::service
