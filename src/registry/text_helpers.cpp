/*
 * Implements small string helpers for registry text: cutting at a NUL, splitting at a separator,
 * and replacing a character while ignoring case.
 */
#include "registry/text_helpers.h"

#include <algorithm>

#include "text/unicode.h"

namespace vantrel {
namespace {

std::size_t FindIgnoreCase(std::string_view text, std::string_view needle, std::size_t from) {
  // Compares each window of the needle's length, left to right, ignoring case; a needle longer
  // than the text finds nothing.
  for (std::size_t pos = from; pos + needle.size() <= text.size(); ++pos) {
    if (EqualsIgnoreCase(text.substr(pos, needle.size()), needle)) return pos;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view TrimAtNul(std::string_view text) {
  // With no NUL, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

std::string SplitAtSeparator(std::string_view text, std::string_view separator, bool take_left,
                             bool from_first) {
  if (separator.empty()) return {};
  const std::size_t pos = from_first ? text.find(separator) : text.rfind(separator);
  if (pos == std::string_view::npos) return {};
  return std::string(take_left ? text.substr(0, pos) : text.substr(pos + 1));
}

std::string ReplaceAll(std::string& text, std::string_view search, std::string_view replacement) {
  if (search.empty()) return text;
  std::size_t from = 0;
  while (true) {
    const std::size_t pos = FindIgnoreCase(text, search, from);
    if (pos == std::string::npos) break;
    // One character goes per occurrence. The search resumes after the inserted
    // replacement, so a replacement holding the search text cannot loop forever.
    text.replace(pos, 1, replacement);
    from = pos + std::max<std::size_t>(replacement.size(), 1);
  }
  return text;
}

}  // namespace vantrel
