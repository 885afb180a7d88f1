#pragma once
// Turns one device key into its records: 14 device entries, 10 driver entries,
// and for six classes an extra list, every entry at a fixed position.

#include <cstdint>
#include <string_view>
#include <vector>

#include "inventory/identification.h"
#include "inventory/property_list.h"
#include "registry/registry_reader.h"

namespace vantrel {

inline constexpr std::size_t kDeviceEntryCount = 14;
inline constexpr std::size_t kDriverEntryCount = 10;

// Positions in a device list that other code reads.
enum DeviceEntry : std::size_t {
  kDeviceClass = 0,
  kDeviceDescription = 2,
  kDeviceDriver = 3,
  kDeviceExtraInfoId = 4,
  kDeviceFriendlyName = 5,
  kDeviceHardwareId = 6,
  kDeviceMfg = 10,
};

// Positions in a driver list that other code reads.
enum DriverEntry : std::size_t {
  kDriverDate = 1,
  kDriverVersion = 3,
};

struct DeviceInventory {
  std::vector<PropertyList> Devices;
  std::vector<PropertyList> DriverInfo;  // parallel to Devices
  std::vector<PropertyList> ExtraInfo;
  std::int32_t LastDevice = -1;
  std::int32_t LastExtra = -1;

  bool operator==(const DeviceInventory&) const = default;
};

// Records the key as a device unless it has no "Driver" value.
void CollectDevice(const RegistryReader& registry, const SystemFacts& facts,
                   std::string_view class_name, std::string_view device_key,
                   DeviceInventory& inventory);

}  // namespace vantrel
