#pragma once
// The form encoding of the upload's values, for the client that writes them;
// form_decoding.h reads them back.

#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// `value` with each byte for which `encode(byte)` holds written as %XX.
template <typename Predicate>
std::string PercentEncode(std::string_view value, Predicate&& encode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (encode(byte)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// A value as a form parser expects it in an
// application/x-www-form-urlencoded body: "%", "&", "=", "+" and control
// characters become %XX; blanks stay (the finished body turns them into "+"),
// and every other byte, UTF-8 included, goes as it is.
std::string FormEncodeValue(std::string_view value);

// A list as one form-encoded value: its items joined by kListSeparator. An
// item that holds the separator or is empty could not come back as it went
// and is left out.
std::string FormEncodeList(std::span<const std::string> items);

}  // namespace vantrel
