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
  if (lower_id.find("pci\\") != std::string_view::npos) bus = "PCI";
  if (lower_id.find("hid\\") != std::string_view::npos) bus = "HID";
  if (lower_id.find("usb\\") != std::string_view::npos) bus = "USB";
  return bus;
}

// The last four characters of the first `prefix` characters of a hardware ID.
std::string_view CodeAt(std::string_view hardware_id, std::size_t prefix) {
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
  if (!out.empty()) out.push_back('&');
  out.append(key).append(std::to_string(entry)).push_back('=');
  AppendValue(out, value, form);
}

}  // namespace

std::string EncodeHardwareList(const InventorySnapshot& run, ValueForm form) {
  namespace key = upload_fields;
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
    AppendField(list, key::kDeviceName, entry, name, form);
    AppendField(list, key::kMaker, entry, device[kDeviceMfg].Value, form);
    AppendField(list, key::kVendor, entry, CodeAt(hardware_id, 12), form);
    AppendField(list, key::kProduct, entry, CodeAt(hardware_id, 21), form);
    AppendField(list, key::kDriverVersion, entry, driver[kDriverVersion].Value, form);
    AppendField(list, key::kDriverDate, entry, driver[kDriverDate].Value, form);
    AppendField(list, key::kClassName, entry, class_name, form);
    AppendField(list, key::kClassDescription, entry, LookupClassDescription(run.Classes, class_name), form);
    AppendField(list, key::kBus, entry, bus, form);
    ++entry;
  }
  // The count is the last entry's number: -1 for an empty list.
  list.append("&").append(key::kDriverCount).append("=").append(std::to_string(static_cast<long long>(entry) - 1));
  list.append("&").append(key::kOs).append("=");
  AppendValue(list, run.Facts.OsVersion + "." + run.Facts.OsBuild, form);
  return list;
}

std::string BuildHardwareList(const InventorySource& source) {
  return EncodeHardwareList(TakeInventory(source));
}

}  // namespace vantrel
