#include "protocol/form_encoding.h"

namespace vantrel {

std::string FormEncodeValue(std::string_view value) {
  return PercentEncode(value, [](unsigned char byte) {
    return byte == '%' || byte == '&' || byte == '=' || byte == '+' || byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace vantrel
