#include "client/request_body.h"

#include <algorithm>
#include <cctype>

#include "inventory/upload_fields.h"

namespace vantrel {
namespace {

// Every byte but letters, digits and "-._~{}" as %XX, so that a value can
// never end the parameter or start a fragment.
std::string QueryEncode(std::string_view value) {
  return PercentEncode(value, [](unsigned char byte) {
    return std::isalnum(byte) == 0 && std::string_view("-._~{}").find(static_cast<char>(byte)) == std::string_view::npos;
  });
}

}  // namespace

std::string BuildRequestBody(std::string_view hardware_list, std::string_view install_guid,
                             const MemberCredentials& credentials) {
  std::string body(hardware_list);
  body.append("&z-index=&guid=").append(FormEncodeValue(install_guid));
  body.append("&AppVersion=").append(kAppVersion);
  if (credentials.member) {
    body.append("&login=true&username=").append(FormEncodeValue(credentials.user_name));
    body.append("&password=").append(FormEncodeValue(credentials.password));
  } else {
    body.append("&login=false&username=&password=");
  }
  std::replace(body.begin(), body.end(), ' ', '+');
  return body;
}

std::string MaskedRequestBody(std::string_view hardware_list, std::string_view install_guid,
                              const MemberCredentials& credentials) {
  MemberCredentials masked = credentials;
  // A fixed mask: the length of a password is a secret too.
  if (!masked.password.empty()) masked.password = "********";
  return BuildRequestBody(hardware_list, install_guid, masked);
}

std::string ResultsPageAddress(std::string_view site, std::string_view install_guid) {
  std::string address(site);
  address.append(kResultsPath).append("?guid=").append(QueryEncode(install_guid));
  address.append("&AppVersion=").append(kAppVersion).append("&z-index=1");
  return address;
}

}  // namespace vantrel
