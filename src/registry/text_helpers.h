#pragma once
// The small text and counter routines of walking registry keys.

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// The text up to its first NUL; the whole text when it holds none.
std::string_view TrimAtNul(std::string_view text);

// The part before (take_left) or after the first (from_first) or last occurrence
// of `separator`; the empty text when it does not occur. Exactly one character
// is skipped after the separator's position.
std::string SplitAtSeparator(std::string_view text, std::string_view separator, bool take_left,
                             bool from_first);

// Replaces every occurrence of the one-character `search` (ignoring case) by
// `replacement`, left to right; also stores the result in `text`.
std::string ReplaceAll(std::string& text, std::string_view search, std::string_view replacement);

// Advances a last-index counter; the one operation that moves them.
inline void NextIndex(std::int32_t& counter) { ++counter; }

}  // namespace vantrel
