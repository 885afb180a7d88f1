#include "client/service_addresses.h"

#include <cstdlib>

namespace vantrel {
namespace {

std::string FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

ServiceAddresses ServiceAddresses::FromEnvironment() {
  return {vantrel::FromEnvironment("VANTREL_SITE_URL", VANTREL_DEFAULT_SITE_URL),
          vantrel::FromEnvironment("VANTREL_SECURE_SITE_URL", VANTREL_DEFAULT_SECURE_SITE_URL)};
}

}  // namespace vantrel
