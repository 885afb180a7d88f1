#pragma once
// The hardware list: the PCI, HID and USB devices of an inventory as
// "key=value" fields joined by '&', followed by the device count and the OS.

#include <string>

#include "inventory/inventory.h"

namespace vantrel {

// How the values stand in the list: as they are (the list a user reads), or
// form-encoded, as the upload body carries them.
enum class ValueForm { kAsIs, kFormEncoded };

// Encodes an inventory already taken.
std::string EncodeHardwareList(const InventorySnapshot& run, ValueForm form = ValueForm::kAsIs);

// Runs the whole inventory afresh and encodes it.
std::string BuildHardwareList(const InventorySource& source);

}  // namespace vantrel
