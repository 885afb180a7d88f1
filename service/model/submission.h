#pragma once
// What a client uploads about its machine, and what the service keeps of it.
// Each device field is named once, in kDeviceFields: the upload parser reads
// it by its key, the store writes and reads it by its column.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/upload_protocol.h"

namespace vantrel::service {

struct UploadedDevice {
  std::string name, maker, vendor, product, driver_version, driver_date, class_name, class_description, bus;
};

struct Upload {
  std::vector<UploadedDevice> devices;
  std::string os;
  std::string guid;
  std::string app_version;
  bool login = false;
  std::string username;  // the password is read but never kept
};

// An install's last upload: its OS field and its devices.
struct Submission {
  std::string os;
  std::vector<UploadedDevice> devices;
};

struct DeviceField {
  std::string_view key;                 // in the upload, followed by the entry's number: "DPRD0"
  std::string UploadedDevice::*member;  // in memory
  std::string_view column;              // in the devices table, a text column
};

inline constexpr std::array kDeviceFields = {
    DeviceField{upload_fields::kDeviceName, &UploadedDevice::name, "name"},
    DeviceField{upload_fields::kMaker, &UploadedDevice::maker, "maker"},
    DeviceField{upload_fields::kVendor, &UploadedDevice::vendor, "vendor"},
    DeviceField{upload_fields::kProduct, &UploadedDevice::product, "product"},
    DeviceField{upload_fields::kDriverVersion, &UploadedDevice::driver_version, "driver_version"},
    DeviceField{upload_fields::kDriverDate, &UploadedDevice::driver_date, "driver_date"},
    DeviceField{upload_fields::kClassName, &UploadedDevice::class_name, "class"},
    DeviceField{upload_fields::kClassDescription, &UploadedDevice::class_description, "class_description"},
    DeviceField{upload_fields::kBus, &UploadedDevice::bus, "bus"},
};

}  // namespace vantrel::service
