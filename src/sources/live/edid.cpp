/*
 * Parses a 128-byte EDID base block into the manufacturer and product codes, the DPMS flag, the
 * preferred resolution and the monitor name used for monitor devices. Input that is shorter, or
 * whose first 8 bytes differ from kHeader, gives nullopt.
 */
#include "sources/live/edid.h"

#include <cstdio>

namespace vantrel::live {
namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::string_view kHeader("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8);
constexpr std::size_t kDescriptors[] = {54, 72, 90, 108};
constexpr unsigned char kNameTag = 0xFC;

unsigned Byte(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

std::string DescriptorText(std::string_view b, std::size_t at) {
  // The text is the 13 bytes after the descriptor's 5-byte header, cut at the first newline, with
  // trailing blanks removed.
  std::string text(b.substr(at + 5, 13));
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::optional<EdidInfo> ParseEdid(std::string_view b) {
  if (b.size() < kBlockSize || b.substr(0, 8) != kHeader) return std::nullopt;
  EdidInfo info;
  // The id holds three 5-bit letters, with 1 meaning 'A'. For example, 0x0421 gives "AAA", and any
  // value outside 1..26 becomes '?'.
  const unsigned id = (Byte(b, 8) << 8) | Byte(b, 9);
  for (const int shift : {10, 5, 0}) {
    const unsigned letter = (id >> shift) & 0x1F;
    info.manufacturer.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?');
  }
  char product[8];
  std::snprintf(product, sizeof(product), "%04X", Byte(b, 10) | (Byte(b, 11) << 8));
  info.product = product;
  info.dpms = (Byte(b, 24) & 0xE0) != 0;
  if ((Byte(b, 54) | Byte(b, 55)) != 0) {  // the first descriptor is the preferred timing
    const unsigned width = Byte(b, 56) | ((Byte(b, 58) & 0xF0) << 4);
    // The high nibbles of bytes 58 and 61 are bits 8-11 of the width and height. For example, byte
    // 0x80 with nibble 7 gives a width of 1920.
    const unsigned height = Byte(b, 59) | ((Byte(b, 61) & 0xF0) << 4);
    info.max_resolution = std::to_string(width) + "," + std::to_string(height);
  }
  for (const std::size_t at : kDescriptors) {
    // A later name descriptor overwrites an earlier one, so the last one wins.
    if (Byte(b, at) == 0 && Byte(b, at + 1) == 0 && Byte(b, at + 3) == kNameTag) {
      info.name = DescriptorText(b, at);
    }
  }
  return info;
}

}  // namespace vantrel::live
