#pragma once
// The hardware list: the PCI, HID and USB devices of an inventory as
// "key=value" fields joined by '&', followed by the device count and the OS.

#include <string>

#include "inventory/inventory.h"

namespace vantrel {

// Encodes an inventory already taken.
std::string EncodeHardwareList(const InventorySnapshot& run);

// Runs the whole inventory afresh and encodes it.
std::string BuildHardwareList(const InventorySource& source);

}  // namespace vantrel
