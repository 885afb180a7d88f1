#include "inventory/hardware_list.h"

#include <string_view>

#include "registry/unicode.h"

namespace vantrel {
namespace {

// The bus a hardware ID names; the last match wins, as the tests run in order.
std::string_view BusType(std::string_view lower_id) {
  std::string_view bus;
  if (lower_id.find("pci\\") != std::string_view::npos) bus = "PCI";
  if (lower_id.find("hid\\") != std::string_view::npos) bus = "HID";
  if (lower_id.find("usb\\") != std::string_view::npos) bus = "USB";
  return bus;
}

// The last four characters of the first `prefix` characters of a hardware ID.
std::string_view CodeAt(std::string_view hardware_id, std::size_t prefix) {
  return LastCodePoints(FirstCodePoints(hardware_id, prefix), 4);
}

void AppendField(std::string& out, std::string_view key, std::size_t entry,
                 std::string_view value) {
  if (!out.empty()) out.push_back('&');
  out.append(key).append(std::to_string(entry)).push_back('=');
  out.append(value);
}

}  // namespace

std::string EncodeHardwareList(const InventorySnapshot& run) {
  const DeviceInventory& inventory = run.Inventory;
  std::string list;
  list.reserve(static_cast<std::size_t>(run.LastDevice + 1) * 256 + 64);
  std::size_t entry = 0;
  for (std::int32_t index = 0; index <= run.LastDevice; ++index) {
    const PropertyList& device = inventory.Devices[static_cast<std::size_t>(index)];
    const PropertyList& driver = inventory.DriverInfo[static_cast<std::size_t>(index)];
    const std::string& hardware_id = device[kDeviceHardwareId].Value;
    const std::string bus = std::string(BusType(AsciiLower(hardware_id)));
    if (bus.empty() || AsciiUpper(device[kDeviceClass].Value) == "SYSTEM") continue;

    const std::string& friendly = device[kDeviceFriendlyName].Value;
    const std::string& name = friendly.empty() ? device[kDeviceDescription].Value : friendly;
    const std::string& class_name = device[kDeviceClass].Value;
    AppendField(list, "DPRD", entry, name);
    AppendField(list, "DC", entry, device[kDeviceMfg].Value);
    AppendField(list, "DV", entry, CodeAt(hardware_id, 12));
    AppendField(list, "DP", entry, CodeAt(hardware_id, 21));
    AppendField(list, "DVR", entry, driver[kDriverVersion].Value);
    AppendField(list, "DD", entry, driver[kDriverDate].Value);
    AppendField(list, "DCLS", entry, class_name);
    AppendField(list, "DF", entry, LookupClassDescription(run.Classes, class_name));
    AppendField(list, "DT", entry, bus);
    ++entry;
  }
  // The count is the last entry's number: -1 for an empty list.
  list.append("&DriverCount=").append(std::to_string(static_cast<long long>(entry) - 1));
  list.append("&OS=").append(run.Facts.OsVersion).append(".").append(run.Facts.OsBuild);
  return list;
}

std::string BuildHardwareList(const InventorySource& source) {
  return EncodeHardwareList(TakeInventory(source));
}

}  // namespace vantrel
