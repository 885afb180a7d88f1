/*
 * Form-encodes upload values. FormEncodeList drops empty items and items holding the separator
 * before joining, so {"A", "", "B\nC", "D"} becomes "A%0AD".
 */
#include "protocol/form_encoding.h"

#include "protocol/upload_protocol.h"

namespace vantrel {

std::string FormEncodeValue(std::string_view value) {
  return PercentEncode(value, [](unsigned char byte) {
    return byte == '%' || byte == '&' || byte == '=' || byte == '+' || byte < 0x20 || byte == 0x7F;
  });
}

std::string FormEncodeList(std::span<const std::string> items) {
  std::string joined;
  for (const std::string& item : items) {
    if (item.empty() || item.find(kListSeparator) != std::string::npos) continue;
    if (!joined.empty()) joined += kListSeparator;
    joined += item;
  }
  return FormEncodeValue(joined);
}

}  // namespace vantrel
