/*
 * UTF-8 and UTF-16LE conversions built around one decoder, detail::DecodeOne, which reads a single
 * code point and moves a byte position past it. ForEachCodePoint loops that decoder, and the
 * counting, slicing and validating functions all go through it, so they agree on where every code
 * point starts and ends. Encoding goes through AppendUtf8, which, like the decoder, turns
 * surrogates and values above U+10FFFF into U+FFFD. The case helpers change ASCII letters only,
 * and FoldedHash folds with the same AsciiToUpper as EqualsIgnoreCase, so names that compare equal
 * also hash alike.
 */
#include "text/unicode.h"

#include <algorithm>

namespace vantrel {
namespace {

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The leading bits give the sequence length; 0 marks a byte that cannot start a sequence (a stray
// continuation byte, or 0xF8 and above).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

namespace detail {

// A malformed sequence yields U+FFFD and always moves pos forward by at least one byte, so loops
// over the text always terminate.
char32_t DecodeOne(std::string_view utf8, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(utf8[pos]);
  const std::size_t length = SequenceLength(lead);
  if (length == 1) {
    ++pos;
    return lead;
  }
  // For a bad lead byte or a sequence cut off by the end of the text, only the lead byte is
  // skipped, so the bytes after it are decoded on their own.
  if (length == 0 || pos + length > utf8.size()) {
    ++pos;
    return kReplacementChar;
  }
  // Keeps the payload bits of the lead byte: for C3 A9, 0xC3 & 0x1F = 0x03, and then (0x03 << 6) |
  // 0x29 = 0xE9, 'é'.
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(utf8[pos + i]);
    // Stops in front of the non-continuation byte, so that byte starts the next code point instead
    // of being swallowed.
    if (!IsContinuation(c)) {
      pos += i;
      return kReplacementChar;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  pos += length;
  // Smallest code point for each length; anything below it is an overlong encoding (C0 80 decodes
  // to 0 < 0x80) and becomes U+FFFD, as do surrogates and values above U+10FFFF.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return kReplacementChar;
  }
  return cp;
}

}  // namespace detail

void AppendUtf8(std::string& out, char32_t cp) {
  // Surrogates and out-of-range values cannot be written as valid UTF-8, so they are replaced
  // before encoding.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC encodes as E2 82 AC: 0x20AC >> 12 = 2, (0x20AC >> 6) & 0x3F = 0x02, and 0x20AC & 0x3F
    // = 0x2C.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Decoding already replaces invalid sequences; NUL is also replaced so that no embedded
  // terminator survives.
  ForEachCodePoint(text, [&out](char32_t cp) { AppendUtf8(out, cp == 0 ? kReplacementChar : cp); });
  return out;
}

std::string Utf16LeToUtf8(std::span<const std::byte> bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  // AppendUtf8 turns lone surrogates into U+FFFD.
  ForEachUtf16CodePoint(bytes, [&out](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

std::optional<std::string> DecodeByByteOrderMark(std::string_view bytes) {
  // The UTF-8 mark is simply dropped; the rest is returned without being validated.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    return Utf16LeToUtf8(std::as_bytes(std::span(bytes.data(), bytes.size())));
  }
  if (bytes.starts_with("\xFE\xFF")) {
    std::string swapped(bytes.substr(2));
    // Swaps each byte pair so big-endian units read as little-endian; an odd final byte is left in
    // place and then ignored by the UTF-16 decoder.
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return Utf16LeToUtf8(std::as_bytes(std::span(swapped.data(), swapped.size())));
  }
  return std::nullopt;
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  // An empty or all-blank text gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  auto put = [&out](char32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  ForEachCodePoint(utf8, [&](char32_t cp) {
    // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // D83D and DE00. Decoded input never contains lone surrogates, so the else branch writes only
    // valid units.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  });
  return out;
}

std::size_t CodePointCount(std::string_view utf8) {
  std::size_t count = 0;
  ForEachCodePoint(utf8, [&count](char32_t) { ++count; });
  return count;
}

std::string_view FirstCodePoints(std::string_view utf8, std::size_t n) {
  std::size_t pos = 0;
  // Stops early when the text runs out, so an n larger than the count returns the whole text; an
  // invalid byte counts as one code point.
  for (std::size_t i = 0; i < n && pos < utf8.size(); ++i) detail::DecodeOne(utf8, pos);
  return utf8.substr(0, pos);
}

std::string_view LastCodePoints(std::string_view utf8, std::size_t n) {
  const std::size_t total = CodePointCount(utf8);
  if (total <= n) return utf8;
  std::size_t pos = 0;
  // Skips total - n code points from the front; this uses the same decoder as CodePointCount, so
  // the cut falls on a sequence boundary.
  for (std::size_t i = 0; i < total - n; ++i) detail::DecodeOne(utf8, pos);
  return utf8.substr(pos);
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiToUpper);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiToLower);
  return out;
}

std::size_t FoldedHash::operator()(std::string_view name) const {
  std::size_t hash = 14695981039346656037ULL;  // FNV-1a over the folded bytes
  // Folding each byte with AsciiToUpper before hashing keeps the hash consistent with
  // EqualsIgnoreCase, which unordered containers using FoldedEqual require.
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(AsciiToUpper(c))) * 1099511628211ULL;
  return hash;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return AsciiToUpper(x) == AsciiToUpper(y); });
}

}  // namespace vantrel
