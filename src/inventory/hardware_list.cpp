/*
 * Builds the hardware list text from one inventory snapshot. ListedDevices picks the device
 * indexes whose hardware ID names a PCI, HID or USB bus and whose class is not SYSTEM.
 * EncodeHardwareList then writes nine numbered fields for each picked device, reading the device
 * entry and the driver entry at the same index, and ends with the count and the OS fields. Values
 * pass through AppendValue, so the caller gets them as they are or form-encoded; keys and
 * separators are never encoded.
 */
#include "inventory/hardware_list.h"

#include <string_view>

#include "protocol/form_encoding.h"
#include "protocol/upload_protocol.h"
#include "text/unicode.h"

namespace vantrel {
namespace {

// The bus a hardware ID names; the last match wins, as the tests run in order.
std::string_view BusType(std::string_view lower_id) {
  std::string_view bus;
  // For "USB\VID_046D&PID_C52B" the lowered text holds "usb\", so the result is "USB"; an ID
  // holding both "hid\" and "usb\" also gives "USB".
  if (lower_id.find("pci\\") != std::string_view::npos) bus = "PCI";
  if (lower_id.find("hid\\") != std::string_view::npos) bus = "HID";
  if (lower_id.find("usb\\") != std::string_view::npos) bus = "USB";
  return bus;
}

// The last four characters of the first `prefix` characters of a hardware ID.
std::string_view CodeAt(std::string_view hardware_id, std::size_t prefix) {
  // Counted in code points, not bytes: for "PCI\VEN_8086&DEV_1234" and prefix 21 the cut keeps the
  // whole ID and the result is "1234".
  return LastCodePoints(FirstCodePoints(hardware_id, prefix), 4);
}

void AppendValue(std::string& out, std::string_view value, ValueForm form) {
  if (form == ValueForm::kFormEncoded) {
    out.append(FormEncodeValue(value));
  } else {
    out.append(value);
  }
}

void AppendField(std::string& out, std::string_view key, std::size_t entry, std::string_view value, ValueForm form) {
  // Only the very first field goes without a leading '&'; the entry number follows the key
  // directly, as in "DPRD0=…".
  if (!out.empty()) out.push_back('&');
  out.append(key).append(std::to_string(entry)).push_back('=');
  AppendValue(out, value, form);
}

}  // namespace

ListedIdentity IdentityOf(std::string_view hardware_id) {
  return {BusType(AsciiLower(hardware_id)), std::string(CodeAt(hardware_id, 12)), std::string(CodeAt(hardware_id, 21))};
}

std::vector<std::size_t> ListedDevices(const InventorySnapshot& run) {
  std::vector<std::size_t> listed;
  // Runs to LastDevice inclusive, so -1 yields no indexes; DriverInfo is later read at these same
  // indexes.
  for (std::int32_t index = 0; index <= run.LastDevice; ++index) {
    const PropertyList& device = run.Inventory.Devices[static_cast<std::size_t>(index)];
    if (BusType(AsciiLower(device[kDeviceHardwareId].Value)).empty() ||
        AsciiUpper(device[kDeviceClass].Value) == "SYSTEM") {
      continue;
    }
    listed.push_back(static_cast<std::size_t>(index));
  }
  return listed;
}

std::string EncodeHardwareList(const InventorySnapshot& run, ValueForm form) {
  namespace key = upload_fields;
  const DeviceInventory& inventory = run.Inventory;
  const std::vector<std::size_t> listed = ListedDevices(run);
  std::string list;
  list.reserve(listed.size() * 256 + 64);
  for (std::size_t entry = 0; entry < listed.size(); ++entry) {
    const PropertyList& device = inventory.Devices[listed[entry]];
    const PropertyList& driver = inventory.DriverInfo[listed[entry]];
    const ListedIdentity identity = IdentityOf(device[kDeviceHardwareId].Value);
    const std::string& friendly = device[kDeviceFriendlyName].Value;
    // A device without a friendly name is listed by its description.
    const std::string& name = friendly.empty() ? device[kDeviceDescription].Value : friendly;
    const std::string& class_name = device[kDeviceClass].Value;
    AppendField(list, key::kDeviceName, entry, name, form);
    AppendField(list, key::kMaker, entry, device[kDeviceMfg].Value, form);
    AppendField(list, key::kVendor, entry, identity.vendor, form);
    AppendField(list, key::kProduct, entry, identity.product, form);
    AppendField(list, key::kDriverVersion, entry, driver[kDriverVersion].Value, form);
    AppendField(list, key::kDriverDate, entry, driver[kDriverDate].Value, form);
    AppendField(list, key::kClassName, entry, class_name, form);
    AppendField(list, key::kClassDescription, entry, LookupClassDescription(run.Classes, class_name), form);
    AppendField(list, key::kBus, entry, identity.bus, form);
  }
  // The count is the last entry's number: -1 for an empty list.
  list.append("&").append(key::kDriverCount).append("=").append(std::to_string(static_cast<long long>(listed.size()) - 1));
  list.append("&").append(key::kOs).append("=");
  // With OsVersion "6.3" and OsBuild "19045" the value is "6.3.19045"; an empty OsBuild leaves a
  // trailing ".".
  AppendValue(list, run.Facts.OsVersion + "." + run.Facts.OsBuild, form);
  return list;
}

std::string BuildHardwareList(const InventorySource& source) {
  // Always the as-is form, from a fresh TakeInventory run.
  return EncodeHardwareList(TakeInventory(source));
}

}  // namespace vantrel
