#pragma once
// What the upload tells beside the hardware list: each listed device's ID
// lists and installed driver, the devices without a driver, and the
// machine's architecture and Windows version numbers. Its fields follow the
// request's own, so a reader of the hardware list alone sees what it always saw.

#include <string>
#include <vector>

#include "inventory/inventory.h"

namespace vantrel {

// What an upload carries from the inventory, its values form-encoded.
struct HardwareUpload {
  std::string hardware_list = {};
  std::string device_details = {};  // EncodeDeviceDetails
};
HardwareUpload EncodeHardwareUpload(const InventorySnapshot& run);

// "&DHID0=…&DCID0=…&DMID0=…&DINF0=…&DPN0=…" for every entry of the hardware
// list, then "&NPRD0=…" and the rest for the devices without a driver on the
// list's buses, "&NoDriverCount=N", "&Arch=…&OSMajor=…&OSMinor=…"; values
// form-encoded.
std::string EncodeDeviceDetails(const InventorySnapshot& run);

// The devices without a driver on the hardware list's buses, in walk order.
std::vector<const DeviceWithoutDriver*> ListedDevicesWithoutDriver(const InventorySnapshot& run);

}  // namespace vantrel
