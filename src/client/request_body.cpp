#include "client/request_body.h"

#include <algorithm>

namespace vantrel {

std::string BuildRequestBody(std::string_view hardware_list, std::string_view install_guid,
                             const MemberCredentials& credentials) {
  std::string body(hardware_list);
  body.append("&z-index=&guid=").append(install_guid);
  body.append("&AppVersion=").append(kAppVersion);
  if (credentials.member) {
    body.append("&login=true&username=").append(credentials.user_name);
    body.append("&password=").append(credentials.password);
  } else {
    body.append("&login=false&username=&password=");
  }
  std::replace(body.begin(), body.end(), ' ', '+');
  return body;
}

std::string MaskedRequestBody(std::string_view hardware_list, std::string_view install_guid,
                              const MemberCredentials& credentials) {
  MemberCredentials masked = credentials;
  masked.password = std::string(credentials.password.size(), '*');
  return BuildRequestBody(hardware_list, install_guid, masked);
}

std::string ResultsPageAddress(std::string_view site, std::string_view install_guid) {
  std::string address(site);
  address.append(kResultsPath).append("?guid=").append(install_guid);
  address.append("&AppVersion=").append(kAppVersion).append("&z-index=1");
  return address;
}

}  // namespace vantrel
