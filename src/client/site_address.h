#pragma once
// What the client needs to know of a service address before it sends a
// member's password there.

#include <string>
#include <string_view>

namespace vantrel {

struct SiteAddress {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets, user or port

  static SiteAddress Parse(std::string_view url);
  [[nodiscard]] bool IsLoopback() const;
  // HTTPS, or any scheme to this machine's own loopback address.
  [[nodiscard]] bool CarriesCredentialsSafely() const { return scheme == "https" || IsLoopback(); }
};

}  // namespace vantrel
