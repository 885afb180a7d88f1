#pragma once
// The upload request and the results page address. Texts are UTF-8.

#include <string>
#include <string_view>

#include "inventory/device_details.h"
#include "protocol/upload_protocol.h"

namespace vantrel {

struct MemberCredentials {
  bool member = false;  // the member option is selected
  std::string user_name;
  std::string password;
};

// The hardware list (its values already form-encoded), then the GUID, version
// and login fields with their values form-encoded, then the device details;
// every blank becomes "+".
std::string BuildRequestBody(const HardwareUpload& upload, std::string_view install_guid,
                             const MemberCredentials& credentials);

// The body as a user may see it: the same text with a password masked by a
// fixed mask.
std::string MaskedRequestBody(const HardwareUpload& upload, std::string_view install_guid,
                              const MemberCredentials& credentials);

// The results page for an install; the GUID is percent-encoded, so it can
// add no parameter or fragment.
std::string ResultsPageAddress(std::string_view site, std::string_view install_guid);

}  // namespace vantrel
