#include "client/request_body.h"

#include <algorithm>
#include <cctype>

#include "protocol/form_encoding.h"

namespace vantrel {
namespace {

namespace key = upload_fields;

// "&key=value" with the value as it stands.
void AppendField(std::string& body, std::string_view name, std::string_view value) {
  body.append("&").append(name).append("=").append(value);
}

// Every byte but letters, digits and "-._~{}" as %XX, so that a value can
// never end the parameter or start a fragment.
std::string QueryEncode(std::string_view value) {
  return PercentEncode(value, [](unsigned char byte) {
    return std::isalnum(byte) == 0 && std::string_view("-._~{}").find(static_cast<char>(byte)) == std::string_view::npos;
  });
}

}  // namespace

std::string BuildRequestBody(const HardwareUpload& upload, std::string_view install_guid,
                             const MemberCredentials& credentials) {
  std::string body(upload.hardware_list);
  AppendField(body, key::kZIndex, "");
  AppendField(body, key::kGuid, FormEncodeValue(install_guid));
  AppendField(body, key::kAppVersion, kAppVersion);
  AppendField(body, key::kLogin, credentials.member ? "true" : "false");
  AppendField(body, key::kUserName, credentials.member ? FormEncodeValue(credentials.user_name) : "");
  AppendField(body, key::kPassword, credentials.member ? FormEncodeValue(credentials.password) : "");
  body.append(upload.device_details);
  std::replace(body.begin(), body.end(), ' ', '+');
  return body;
}

std::string MaskedRequestBody(const HardwareUpload& upload, std::string_view install_guid,
                              const MemberCredentials& credentials) {
  MemberCredentials masked = credentials;
  // A fixed mask: the length of a password is a secret too.
  if (!masked.password.empty()) masked.password = "********";
  return BuildRequestBody(upload, install_guid, masked);
}

std::string ResultsPageAddress(std::string_view site, std::string_view install_guid) {
  std::string address(site);
  address.append(kResultsPath).append("?").append(key::kGuid).append("=").append(QueryEncode(install_guid));
  AppendField(address, key::kAppVersion, kAppVersion);
  AppendField(address, key::kZIndex, "1");
  return address;
}

}  // namespace vantrel
