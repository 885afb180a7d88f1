/*
 * Wraps a single-byte code page as two tables built once in the constructor through iconv: byte to
 * code point, and code point back to byte. Names iconv does not know, and pages that do not look
 * single-byte, make the constructor throw std::invalid_argument; afterwards the conversions only
 * read the tables. FromAnsi decodes bytes to UTF-8, while ToAnsi and Utf16LeToAnsi map code points
 * back to bytes, writing '?' where the page has none.
 */
#include "inventory/code_page.h"

#include <iconv.h>

#include <stdexcept>

#include "inventory/unicode.h"

namespace vantrel {
namespace {

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  ~IconvHandle() {
    if (Valid()) iconv_close(handle_);
  }
  // iconv_open returns (iconv_t)-1 on failure; the destructor closes only a handle that opened.
  [[nodiscard]] bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts one byte to one UTF-32 code point; false when the byte is unmapped.
  bool ConvertByte(unsigned char byte, char32_t& cp) {
    // Clears any shift state so each byte converts on its own.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char* in_ptr = &in;
    std::size_t in_left = 1;
    char32_t out[2] = {};
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t out_left = sizeof(out);
    if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      return false;
    }
    // Accepts exactly one code point, which is four of the eight bytes of room.
    if (out_left != sizeof(out) - sizeof(char32_t)) return false;
    cp = out[0];
    return true;
  }

 private:
  iconv_t handle_;
};

}  // namespace

CodePage::CodePage(std::string_view name) : name_(AsciiUpper(name)) {
  IconvHandle to_utf32("UTF-32LE", name_.c_str());
  if (!to_utf32.Valid()) {
    throw std::invalid_argument("unknown code page: " + std::string(name));
  }
  int unmapped = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    char32_t cp = 0;
    // Bytes the code page leaves undefined map to the C1 control of the same
    // number, as Windows does, so that every byte survives a round trip.
    if (!to_utf32.ConvertByte(static_cast<unsigned char>(byte), cp)) {
      cp = byte;
      ++unmapped;
    }
    to_unicode_[byte] = cp;
    // emplace keeps the first byte for a code point, so if two bytes decode alike, ToAnsi writes
    // the lower one.
    from_unicode_.emplace(cp, static_cast<char>(byte));
  }
  // Multi-byte code pages leave most high bytes without a meaning of their own.
  if (unmapped > 64 || to_unicode_['A'] != U'A' || to_unicode_[0] != 0) {
    throw std::invalid_argument("not a single-byte ANSI code page: " + std::string(name));
  }
}

char CodePage::AnsiByteFor(char32_t cp) const {
  if (cp < 0x80) return static_cast<char>(cp);
  const auto found = from_unicode_.find(cp);
  return found == from_unicode_.end() ? '?' : found->second;
}

std::string CodePage::FromAnsi(std::string_view ansi) const {
  std::string out;
  out.reserve(ansi.size());
  for (const char c : ansi) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x80 are copied; high bytes are looked up in the table and appended as UTF-8.
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(out, to_unicode_[byte]);
    }
  }
  return out;
}

std::string CodePage::ToAnsi(std::string_view utf8) const {
  std::string out;
  out.reserve(utf8.size());
  ForEachCodePoint(utf8, [&](char32_t cp) { out.push_back(AnsiByteFor(cp)); });
  return out;
}

std::string CodePage::Utf16LeToAnsi(std::span<const std::byte> utf16) const {
  std::string out;
  const std::size_t units = utf16.size() / 2;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = std::to_integer<unsigned>(utf16[2 * i]) |
                       (std::to_integer<unsigned>(utf16[2 * i + 1]) << 8);
    // A high surrogate followed by a low one is one character, written as a single '?': bytes 3D
    // D8 00 DE give 0xD83D and 0xDE00, then one '?'. A high surrogate without a low one after it
    // also writes '?', and the next unit is then read on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = std::to_integer<unsigned>(utf16[2 * i + 2]) |
                           (std::to_integer<unsigned>(utf16[2 * i + 3]) << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) ++i;  // one character outside the BMP: one '?'
      out.push_back('?');
      continue;
    }
    out.push_back(AnsiByteFor(u));
  }
  return out;
}

}  // namespace vantrel
