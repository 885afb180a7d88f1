#pragma once
// Base64 (RFC 4648, with padding), as the saved password is stored.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

std::string Base64Encode(std::string_view bytes);
// nullopt for any character outside the alphabet, or wrong padding or length.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace vantrel
