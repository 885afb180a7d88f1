#pragma once
// Where the service lives: the built-in addresses, overridden by
// VANTREL_SITE_URL and VANTREL_SECURE_SITE_URL from the environment.

#include <string>

namespace vantrel {

struct ServiceAddresses {
  std::string site;
  std::string secure_site;
  static ServiceAddresses FromEnvironment();

  // The member panel's pages: joining on the site, the password on the secure site.
  [[nodiscard]] std::string JoinPage() const { return site + "/Join.asp"; }
  [[nodiscard]] std::string PasswordPage() const { return secure_site + "/Password.asp"; }
};

}  // namespace vantrel
