#pragma once
// The saved password's protection on Windows: the data protection service
// bound to the current user's logon.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::win32 {

// The protected bytes; nullopt when the service refuses.
std::optional<std::string> ProtectForUser(std::string_view plain);
// The plain bytes; nullopt when they were not protected for this user.
std::optional<std::string> UnprotectForUser(std::string_view sealed);

}  // namespace vantrel::win32
