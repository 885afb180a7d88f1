#pragma once
// The hardware list: the PCI, HID and USB devices of an inventory as
// "key=value" fields joined by '&', followed by the device count and the OS.

#include <string>
#include <string_view>
#include <vector>

#include "inventory/inventory.h"

namespace vantrel {

// How the values stand in the list: as they are (the list a user reads), or
// form-encoded, as the upload body carries them.
enum class ValueForm { kAsIs, kFormEncoded };

// What the hardware list takes from a hardware ID.
struct ListedIdentity {
  std::string_view bus;  // "PCI", "HID", "USB"; empty: the list leaves the device out
  std::string vendor;    // four characters from position 8, "8086" in "PCI\VEN_8086&DEV_…"
  std::string product;   // four from position 17
};
ListedIdentity IdentityOf(std::string_view hardware_id);

// The indexes in run.Inventory.Devices of the devices the list carries, in
// the list's order: entry n is the n-th index.
std::vector<std::size_t> ListedDevices(const InventorySnapshot& run);

// Encodes an inventory already taken.
std::string EncodeHardwareList(const InventorySnapshot& run, ValueForm form = ValueForm::kAsIs);

// Runs the whole inventory afresh and encodes it.
std::string BuildHardwareList(const InventorySource& source);

}  // namespace vantrel
