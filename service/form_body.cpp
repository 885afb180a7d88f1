/*
 * Turns an upload's form-encoded body into an Upload. FormFields splits and decodes the pieces,
 * DeviceKey recognizes numbered device keys (a known prefix followed by digits), and DeviceField
 * picks the member that each prefix fills. ParseUploadBody gathers devices in a map keyed by entry
 * number, so they come out in ascending entry order whatever order the body lists them. It then
 * checks the entries against DriverCount before handing the devices over.
 */
#include "form_body.h"

#include <charconv>
#include <map>

#include "http_server.h"
#include "inventory/upload_fields.h"

namespace vantrel::service {
namespace {

namespace key = upload_fields;

// Succeeds only when the whole text is a decimal number that fits in a long, so "12x", "" and an
// overflowing number all fail.
bool ParseNumber(std::string_view text, long& number) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// "DPRD12" -> ("DPRD", 12); false for anything that is not a device field key.
bool DeviceKey(std::string_view name, std::string_view& field, long& entry) {
  // Requiring a digit right after the prefix refuses a sign or other text there, as in "DPRD-1".
  for (const auto prefix : key::kDeviceKeys) {
    if (name.starts_with(prefix) && name.size() > prefix.size() && name[prefix.size()] >= '0' &&
        name[prefix.size()] <= '9' && ParseNumber(name.substr(prefix.size()), entry)) {
      field = prefix;
      return true;
    }
  }
  return false;
}

std::string* DeviceField(UploadedDevice& device, std::string_view field) {
  if (field == key::kDeviceName) return &device.name;
  if (field == key::kMaker) return &device.maker;
  if (field == key::kVendor) return &device.vendor;
  if (field == key::kProduct) return &device.product;
  if (field == key::kDriverVersion) return &device.driver_version;
  if (field == key::kDriverDate) return &device.driver_date;
  if (field == key::kClassName) return &device.class_name;
  if (field == key::kClassDescription) return &device.class_description;
  // Any field that is none of the eight names above lands in bus.
  return &device.bus;
}

// The body's fields, decoded as a form parser does: split at "&", then at the
// first "="; "+" is a blank and %XX a byte.
std::vector<std::pair<std::string, std::string>> FormFields(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> fields;
  while (!body.empty()) {
    const auto amp = body.find('&');
    const std::string_view piece = body.substr(0, amp);
    // Empty pieces, as from "a&&b" or a trailing "&", are skipped, and a piece without "=" becomes
    // a field with an empty value.
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      fields.emplace_back(FormDecode(piece.substr(0, eq)),
                          eq == std::string_view::npos ? std::string() : FormDecode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return fields;
}

}  // namespace

std::optional<Upload> ParseUploadBody(std::string_view body, std::string& error) {
  if (body.size() > kMaxBodyBytes) {
    error = "body too large";
    return std::nullopt;
  }
  Upload upload;
  // -2 marks that no DriverCount was seen. -1 is a valid count meaning no devices, because the
  // count is the highest entry index, not the number of entries.
  long driver_count = -2;
  std::map<long, UploadedDevice> devices;
  for (auto& [name, value] : FormFields(body)) {
    std::string_view field;
    long entry = 0;
    if (DeviceKey(name, field, entry)) {
      // Checked before devices[entry] creates the entry, so no more than kMaxDevices entries can
      // exist.
      if (entry >= kMaxDevices) {
        error = "too many devices";
        return std::nullopt;
      }
      *DeviceField(devices[entry], field) = std::move(value);
    } else if (name == key::kDriverCount) {
      // Accepts only -1 through kMaxDevices - 1, and a repeated DriverCount replaces the earlier
      // one.
      if (!ParseNumber(value, driver_count) || driver_count < -1 || driver_count >= kMaxDevices) {
        // Only the first 32 bytes of the bad value are echoed back.
        error = "bad DriverCount: " + value.substr(0, 32);
        return std::nullopt;
      }
    } else if (name == key::kOs) {
      upload.os = std::move(value);
    } else if (name == key::kGuid) {
      upload.guid = std::move(value);
    } else if (name == key::kAppVersion) {
      upload.app_version = std::move(value);
    } else if (name == key::kLogin) {
      upload.login = value == "true";
    } else if (name == key::kUserName) {
      upload.username = std::move(value);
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
  // Entries are distinct, non-negative and at most driver_count, so a matching size means they are
  // exactly 0..driver_count. Example: DriverCount 2 with only entries 0 and 2 gives size 2 against
  // 3 and is refused.
  if (static_cast<long>(devices.size()) != driver_count + 1) {
    error = "DriverCount does not match the device entries";
    return std::nullopt;
  }
  // The map yields devices in entry order, whatever order their keys arrived in.
  for (auto& [entry, device] : devices) upload.devices.push_back(std::move(device));
  return upload;
}

}  // namespace vantrel::service
