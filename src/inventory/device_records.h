#pragma once
// Turns one device key into its records: 14 device entries, 10 driver entries,
// and for six classes an extra list, every entry at a fixed position.

#include <cstdint>
#include <string>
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
  kDriverInfPath = 4,
  kDriverMatchingDeviceId = 7,
  kDriverProviderName = 9,
};

// A device's hardware and compatible IDs, in the order Windows ranks them.
struct DeviceIds {
  std::vector<std::string> HardwareIds;
  std::vector<std::string> CompatibleIds;

  bool operator==(const DeviceIds&) const = default;
};

// A device key with IDs and no driver: what Windows shows as an unknown device.
struct DeviceWithoutDriver {
  std::string Class;  // empty when Windows gave it none
  std::string Name;   // the friendly name, else the description
  std::string Mfg;
  DeviceIds Ids;

  bool operator==(const DeviceWithoutDriver&) const = default;
};

struct DeviceInventory {
  std::vector<PropertyList> Devices;
  std::vector<PropertyList> DriverInfo;  // parallel to Devices
  std::vector<DeviceIds> Ids;            // parallel to Devices
  std::vector<DeviceWithoutDriver> WithoutDriver;
  std::vector<PropertyList> ExtraInfo;
  std::int32_t LastDevice = -1;
  std::int32_t LastExtra = -1;

  bool operator==(const DeviceInventory&) const = default;
};

// Records the key as a device; a key without a "Driver" value goes to
// WithoutDriver instead when it has IDs.
void CollectDevice(const RegistryReader& registry, const SystemFacts& facts,
                   std::string_view class_name, std::string_view device_key,
                   DeviceInventory& inventory);

// Adds the key to WithoutDriver when it has a hardware ID and no "Driver" value.
void CollectDeviceWithoutDriver(const RegistryReader& registry, std::string_view class_name,
                                std::string_view device_key, DeviceInventory& inventory);

}  // namespace vantrel
