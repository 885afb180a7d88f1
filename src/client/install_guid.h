#pragma once
// What the client accepts from the service as an install GUID. The answer is
// saved and sent back with every later upload, so an answer that is not a
// GUID (an error page, a proxy's text, a hostile server's) must never be kept.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::size_t kMaxGuidLength = 64;

// The answer with surrounding blanks and line ends trimmed, when what is left
// is empty or hexadecimal digits and dashes, optionally in braces, at most 64
// characters; nullopt otherwise.
std::optional<std::string> PlausibleInstallGuid(std::string_view answer);

}  // namespace vantrel
