#pragma once
// What a client uploads about its machine, and what the service keeps of it.
// Each device field is named once, in kDeviceFields: the upload parser reads
// it by its key, the store writes and reads it by its column.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/upload_protocol.h"

namespace vantrel::service {

struct UploadedDevice {
  std::string name, maker, vendor, product, driver_version, driver_date, class_name, class_description, bus;
  // Lists as they travel: items joined by kListSeparator; empty when the client sent none.
  std::string hardware_ids, compatible_ids;
  // The installed driver's; empty when unknown.
  std::string matching_id, inf, provider;
  bool has_driver = true;  // false: a device Windows found no driver for

  // Older clients send no lists: such a device is known by vendor and product alone.
  [[nodiscard]] bool HasIdLists() const { return !hardware_ids.empty() || !compatible_ids.empty(); }
};

// Windows as the upload describes it beyond its OS field; empty when unknown.
struct MachineFacts {
  std::string architecture;  // "AMD64", "x86", "ARM64"
  std::string os_major, os_minor;
};

struct Upload {
  std::vector<UploadedDevice> devices;  // those with a driver first, in entry order
  std::string os;
  MachineFacts machine;
  std::string guid;
  std::string app_version;
  bool login = false;
  std::string username;  // the password is read but never kept
};

// An install's last upload: its OS field and its devices.
struct Submission {
  std::int64_t id = 0;  // in the store; later submissions have higher ones
  std::string os;
  MachineFacts machine;
  std::string app_version;  // the client's that sent it
  std::vector<UploadedDevice> devices;
};

enum class FieldKind { kText, kList };

struct DeviceField {
  std::string_view key;            // in the upload, followed by the entry's number: "DPRD0"
  std::string_view no_driver_key;  // the same for a device without a driver; empty: it has none
  std::string UploadedDevice::*member;  // in memory
  std::string_view column;              // in the devices table, a text column
  FieldKind kind = FieldKind::kText;
};

inline constexpr std::array kDeviceFields = {
    DeviceField{upload_fields::kDeviceName, upload_fields::kNoDriverName, &UploadedDevice::name, "name"},
    DeviceField{upload_fields::kMaker, upload_fields::kNoDriverMaker, &UploadedDevice::maker, "maker"},
    DeviceField{upload_fields::kVendor, upload_fields::kNoDriverVendor, &UploadedDevice::vendor, "vendor"},
    DeviceField{upload_fields::kProduct, upload_fields::kNoDriverProduct, &UploadedDevice::product, "product"},
    DeviceField{upload_fields::kDriverVersion, {}, &UploadedDevice::driver_version, "driver_version"},
    DeviceField{upload_fields::kDriverDate, {}, &UploadedDevice::driver_date, "driver_date"},
    DeviceField{upload_fields::kClassName, upload_fields::kNoDriverClassName, &UploadedDevice::class_name, "class"},
    DeviceField{upload_fields::kClassDescription, upload_fields::kNoDriverClassDescription, &UploadedDevice::class_description,
                "class_description"},
    DeviceField{upload_fields::kBus, upload_fields::kNoDriverBus, &UploadedDevice::bus, "bus"},
    DeviceField{upload_fields::kHardwareIds, upload_fields::kNoDriverHardwareIds, &UploadedDevice::hardware_ids, "hardware_ids",
                FieldKind::kList},
    DeviceField{upload_fields::kCompatibleIds, upload_fields::kNoDriverCompatibleIds, &UploadedDevice::compatible_ids,
                "compatible_ids", FieldKind::kList},
    DeviceField{upload_fields::kMatchingId, {}, &UploadedDevice::matching_id, "matching_id"},
    DeviceField{upload_fields::kInfPath, {}, &UploadedDevice::inf, "inf"},
    DeviceField{upload_fields::kProviderName, {}, &UploadedDevice::provider, "provider"},
};

}  // namespace vantrel::service
