/*
 * Picks each address from the environment, then the machine settings, then the built-in default,
 * trimming trailing slashes and blanks from each.
 */
#include "client/service_addresses.h"

#include <cstdlib>
#include <string_view>

namespace vantrel {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An address as written, without the "/" that would double the pages' own.
std::string Trimmed(std::string url) {
  while (!url.empty() && (url.back() == '/' || url.back() == ' ')) url.pop_back();
  return url;
}

}  // namespace

ServiceAddresses ServiceAddresses::Resolve(const MachineAddresses& machine) {
  std::string site = Trimmed(Environment("VANTREL_SITE_URL"));
  std::string secure_site = Trimmed(Environment("VANTREL_SECURE_SITE_URL"));
  if (site.empty()) site = Trimmed(machine.site);
  if (secure_site.empty()) secure_site = Trimmed(machine.secure_site);
  // The secure site borrows the site before the site's default is applied, so a site set only on
  // the machine serves both.
  if (secure_site.empty()) secure_site = site.empty() ? VANTREL_DEFAULT_SECURE_SITE_URL : site;
  if (site.empty()) site = VANTREL_DEFAULT_SITE_URL;
  return {site, secure_site};
}

}  // namespace vantrel
