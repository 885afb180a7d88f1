/*
 * Recognises PostgreSQL URIs by their scheme and masks a URI's password so that the location can
 * be named in messages.
 */
#include "store/database_uri.h"

namespace vantrel::service {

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

std::string DatabaseName(std::string_view location) {
  return IsPostgresUri(location) ? RedactedUri(location) : std::string(location);
}

}  // namespace vantrel::service
