/*
 * Trims blanks, then accepts an empty answer, or one of at most kMaxGuidLength characters made
 * only of hex digits and dashes, optionally inside one pair of braces.
 */
#include "client/install_guid.h"

#include <algorithm>
#include <cctype>

#include "text/unicode.h"

namespace vantrel {

std::optional<std::string> PlausibleInstallGuid(std::string_view answer) {
  constexpr std::string_view kBlanks = " \t\r\n";
  answer = Trim(answer, kBlanks);
  if (answer.empty()) return std::string();
  if (answer.size() > kMaxGuidLength) return std::nullopt;
  std::string_view inner = answer;
  // "{AB-12}" is checked as "AB-12" but returned with its braces; "{}" leaves nothing to check and
  // is refused.
  if (inner.starts_with('{') && inner.ends_with('}') && inner.size() >= 2) inner = inner.substr(1, inner.size() - 2);
  const bool hex_and_dashes = !inner.empty() && std::ranges::all_of(inner, [](char c) {
    return c == '-' || std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!hex_and_dashes) return std::nullopt;
  return std::string(answer);
}

}  // namespace vantrel
