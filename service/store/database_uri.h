#pragma once
// Where the database is, as the operator writes it: a PostgreSQL URI or an
// SQLite file.

#include <string>
#include <string_view>

namespace vantrel::service {

// "postgresql://…" or "postgres://…".
bool IsPostgresUri(std::string_view text);
// The URI with any password replaced by "***", for messages and logs.
std::string RedactedUri(std::string_view uri);
// The location as messages name it: redacted when it is a URI.
std::string DatabaseName(std::string_view location);

}  // namespace vantrel::service
