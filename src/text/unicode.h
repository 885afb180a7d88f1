#pragma once
// Small UTF-8 / UTF-16LE conversions. Invalid sequences become U+FFFD so that
// hostile input can never stop a conversion half way.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Calls `sink(char32_t)` for every code point of a UTF-8 text.
template <typename Sink>
void ForEachCodePoint(std::string_view utf8, Sink&& sink);

void AppendUtf8(std::string& out, char32_t cp);

// Calls `sink(char32_t)` for every code point of UTF-16LE bytes (an odd
// trailing byte is ignored); a lone surrogate is passed on as it is.
template <typename Sink>
void ForEachUtf16CodePoint(std::span<const std::byte> bytes, Sink&& sink);

// UTF-16LE bytes (an odd trailing byte is ignored) to UTF-8.
std::string Utf16LeToUtf8(std::span<const std::byte> bytes);
// UTF-8 to UTF-16LE bytes, without a terminating NUL.
std::string Utf8ToUtf16Le(std::string_view utf8);

// The text after a byte-order mark, as UTF-8: UTF-16 of either byte order
// decoded, UTF-8 as it stands; nullopt when `bytes` opens with none.
std::optional<std::string> DecodeByByteOrderMark(std::string_view bytes);

// `text` without the `blanks` at either end.
std::string_view Trim(std::string_view text, std::string_view blanks = " \t\r");

// The text with every invalid sequence and every NUL replaced by U+FFFD: safe
// to put into a UTF-8 page.
std::string ValidUtf8(std::string_view text);

// Number of code points, and the first / last `n` code points of a UTF-8 text.
std::size_t CodePointCount(std::string_view utf8);
std::string_view FirstCodePoints(std::string_view utf8, std::size_t n);
std::string_view LastCodePoints(std::string_view utf8, std::size_t n);

// ASCII-only case mapping: registry names and the inventory's tokens are ASCII,
// and multi-byte UTF-8 must pass through untouched.
constexpr char AsciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Hash and equality of names as the registry compares them (ASCII letters in
// upper case), transparent so string_view lookups need no copy.
struct FoldedHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const;
};
struct FoldedEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsIgnoreCase(a, b); }
};

// --- implementation of the template ---

namespace detail {
char32_t DecodeOne(std::string_view utf8, std::size_t& pos);
}

template <typename Sink>
void ForEachCodePoint(std::string_view utf8, Sink&& sink) {
  std::size_t pos = 0;
  while (pos < utf8.size()) sink(detail::DecodeOne(utf8, pos));
}

template <typename Sink>
void ForEachUtf16CodePoint(std::span<const std::byte> bytes, Sink&& sink) {
  const std::size_t units = bytes.size() / 2;
  auto unit = [bytes](std::size_t i) {
    return static_cast<char32_t>(std::to_integer<unsigned>(bytes[2 * i]) |
                                 (std::to_integer<unsigned>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        sink(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    sink(u);
  }
}

}  // namespace vantrel
