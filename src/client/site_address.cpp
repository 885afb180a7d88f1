/*
 * Parses a URL just far enough to find its scheme and host, and decides whether that host is this
 * machine's loopback.
 */
#include "client/site_address.h"

#include "text/unicode.h"

namespace vantrel {

SiteAddress SiteAddress::Parse(std::string_view url) {
  SiteAddress address;
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return address;
  address.scheme = AsciiLower(url.substr(0, scheme_end));
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    authority = authority.substr(1, authority.find(']') - 1);
  } else {
    authority = authority.substr(0, authority.find(':'));
  }
  address.host = AsciiLower(authority);
  return address;
}

bool SiteAddress::IsLoopback() const {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 1;
  for (const char c : host) {
    if (c == '.') {
      ++parts;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return parts == 4;
}

}  // namespace vantrel
