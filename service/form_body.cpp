#include "form_body.h"

#include <charconv>
#include <map>

namespace vantrel::service {
namespace {

constexpr std::string_view kDeviceKeys[] = {"DPRD", "DCLS", "DVR", "DC", "DV", "DP", "DD", "DF", "DT"};
constexpr std::string_view kFixedKeys[] = {"DriverCount", "OS", "z-index", "guid", "AppVersion",
                                           "login", "username", "password"};

std::string Unplus(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '+') c = ' ';
  }
  return out;
}

bool ParseNumber(std::string_view text, long& number) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// "DPRD12" → ("DPRD", 12); false for anything that is not a device field key.
bool DeviceKey(std::string_view key, std::string_view& field, long& entry) {
  for (const auto prefix : kDeviceKeys) {
    if (key.starts_with(prefix) && ParseNumber(key.substr(prefix.size()), entry) && entry >= 0 &&
        key[prefix.size()] != '-' && key[prefix.size()] != '+') {
      field = prefix;
      return true;
    }
  }
  return false;
}

bool KnownKey(std::string_view key) {
  std::string_view field;
  long entry = 0;
  if (DeviceKey(key, field, entry)) return true;
  for (const auto fixed : kFixedKeys) {
    if (key == fixed) return true;
  }
  return false;
}

std::string* DeviceField(UploadedDevice& device, std::string_view field) {
  if (field == "DPRD") return &device.name;
  if (field == "DC") return &device.maker;
  if (field == "DV") return &device.vendor;
  if (field == "DP") return &device.product;
  if (field == "DVR") return &device.driver_version;
  if (field == "DD") return &device.driver_date;
  if (field == "DCLS") return &device.class_name;
  if (field == "DF") return &device.class_description;
  return &device.bus;
}

}  // namespace

std::optional<Upload> ParseUploadBody(std::string_view body, std::string& error) {
  if (body.size() > kMaxBodyBytes) {
    error = "body too large";
    return std::nullopt;
  }
  // Pieces joined back into fields where a value held "&".
  std::vector<std::pair<std::string_view, std::string>> fields;
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find('&', start), body.size());
    const std::string_view piece = body.substr(start, end - start);
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && KnownKey(piece.substr(0, eq))) {
      fields.emplace_back(piece.substr(0, eq), std::string(piece.substr(eq + 1)));
    } else if (!fields.empty()) {
      fields.back().second.append("&").append(piece);
    } else if (!piece.empty()) {
      error = "unexpected text at the start of the body";
      return std::nullopt;
    }
    start = end + 1;
  }

  Upload upload;
  long driver_count = -2;
  std::map<long, UploadedDevice> devices;
  for (auto& [key, value] : fields) {
    std::string_view field;
    long entry = 0;
    if (DeviceKey(key, field, entry)) {
      if (entry >= kMaxDevices) {
        error = "too many devices";
        return std::nullopt;
      }
      *DeviceField(devices[entry], field) = Unplus(value);
    } else if (key == "DriverCount") {
      if (!ParseNumber(value, driver_count) || driver_count < -1 || driver_count >= kMaxDevices) {
        error = "bad DriverCount: " + value.substr(0, 32);
        return std::nullopt;
      }
    } else if (key == "OS") {
      upload.os = Unplus(value);
    } else if (key == "guid") {
      upload.guid = Unplus(value);
    } else if (key == "AppVersion") {
      upload.app_version = Unplus(value);
    } else if (key == "login") {
      upload.login = value == "true";
    } else if (key == "username") {
      upload.username = Unplus(value);
    }
  }
  if (driver_count == -2) {
    error = "no DriverCount field";
    return std::nullopt;
  }
  if (!devices.empty() && devices.rbegin()->first > driver_count) {
    error = "device entry beyond DriverCount";
    return std::nullopt;
  }
  if (static_cast<long>(devices.size()) != driver_count + 1) {
    error = "DriverCount does not match the device entries";
    return std::nullopt;
  }
  for (auto& [entry, device] : devices) upload.devices.push_back(std::move(device));
  return upload;
}

}  // namespace vantrel::service
