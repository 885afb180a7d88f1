/*
 * Form-encodes one upload value byte by byte: "a&b=c" becomes "a%26b%3Dc" and a line feed becomes
 * "%0A", while blanks and bytes from 0x80 up pass unchanged.
 */
#include "inventory/upload_fields.h"

namespace vantrel {

std::string FormEncodeValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || c == '&' || c == '=' || c == '+' || byte < 0x20 || byte == 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vantrel
