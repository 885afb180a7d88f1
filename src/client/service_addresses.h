#pragma once
// Where the service lives. Each address is taken from the first of:
// VANTREL_SITE_URL / VANTREL_SECURE_SITE_URL in the environment, the
// machine-wide settings an administrator wrote ("SiteUrl", "SecureSiteUrl"),
// the addresses built in. A secure site given nowhere is the site itself when
// the site was given.

#include <string>

#include "protocol/upload_protocol.h"

namespace vantrel {

// The machine-wide settings as a front end read them; empty when not set.
struct MachineAddresses {
  std::string site;
  std::string secure_site;
};

struct ServiceAddresses {
  std::string site;
  std::string secure_site;
  static ServiceAddresses Resolve(const MachineAddresses& machine);

  // The member panel's pages: joining on the site, the password on the secure site.
  [[nodiscard]] std::string JoinPage() const { return site + std::string(kJoinPath); }
  [[nodiscard]] std::string PasswordPage() const { return secure_site + std::string(kPasswordPath); }
};

}  // namespace vantrel
