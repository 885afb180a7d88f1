#pragma once
// The field keys of the hardware list and of the upload body, spelled once
// for the client that writes them and the service that reads them; and the
// form encoding of their values.

#include <array>
#include <string>
#include <string_view>

namespace vantrel::upload_fields {

// Per device, followed by the entry's number ("DPRD0"), in the list's order.
inline constexpr std::string_view kDeviceName = "DPRD";
inline constexpr std::string_view kMaker = "DC";
inline constexpr std::string_view kVendor = "DV";
inline constexpr std::string_view kProduct = "DP";
inline constexpr std::string_view kDriverVersion = "DVR";
inline constexpr std::string_view kDriverDate = "DD";
inline constexpr std::string_view kClassName = "DCLS";
inline constexpr std::string_view kClassDescription = "DF";
inline constexpr std::string_view kBus = "DT";
inline constexpr std::array kDeviceKeys = {kDeviceName,  kMaker,     kVendor,           kProduct, kDriverVersion,
                                           kDriverDate, kClassName, kClassDescription, kBus};

// Once per list and per request.
inline constexpr std::string_view kDriverCount = "DriverCount";
inline constexpr std::string_view kOs = "OS";
inline constexpr std::string_view kZIndex = "z-index";
inline constexpr std::string_view kGuid = "guid";
inline constexpr std::string_view kAppVersion = "AppVersion";
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kUserName = "username";
inline constexpr std::string_view kPassword = "password";

}  // namespace vantrel::upload_fields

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

}  // namespace vantrel
