/*
 * Reads one device's registry key, and the driver key it points to, into label/value lists inside
 * a DeviceInventory. CollectDevice records a device that has a Driver value in three parallel
 * lists (device properties, driver properties, ID lists) plus, for six setup classes, an extra
 * list linked through the device's ExtraInfoID. A key without a Driver value goes to WithoutDriver
 * instead, and CollectDeviceWithoutDriver records only that second kind. Fixed label tables set
 * the order of each list, and that order is what index constants read.
 */
#include "inventory/device_records.h"

#include <array>
#include <span>
#include <string>

#include "registry/text_helpers.h"
#include "text/unicode.h"

namespace vantrel {
namespace {

// A fixed label and where its value comes from.
struct Field {
  std::string_view label;
  std::string_view value_name;
};

// Rows are added to each driver list in this order, so a row's position is its index there, as
// driver[kDriverInfPath] reads it.
constexpr std::array<Field, kDriverEntryCount> kDriverFields = {{
    {"Device Loader", "DevLoader"},
    {"Driver Date", "DriverDate"},
    {"Driver Description", "DriverDesc"},
    {"Driver Version", "DriverVersion"},
    {"INF Path", "InfPath"},
    {"INF Section", "InfSection"},
    {"INF Section Ext", "InfDriverExt"},
    {"Matching Device ID", "MatchingDeviceID"},
    {"Port Driver", "Port Driver"},
    {"Provider Name", "ProviderName"},
}};

// Names a setup class in upper case and the extra values read for it.
struct ExtraLayout {
  std::string_view class_name;
  std::span<const Field> fields;
};

constexpr Field kCdromFields[] = {{"Default DVD Region", "DefaultDVDRegion"},
                                  {"Digital Audio Play", "DigitalAudioPlay"}};
constexpr Field kDisplayFields[] = {
    {"CMDrivFlags", "CMDrivFlags"}, {"Private Problem", "PrivateProblem"}, {"Ver", "Ver"}};
constexpr Field kModemFields[] = {{"Attached To", "AttachedTo"},
                                  {"Caller ID Outside", "CallerIDOutside"},
                                  {"Caller ID Private", "CallerIDPrivate"},
                                  {"Logging Path", "LoggingPath"},
                                  {"Manufacturer", "Manufacturer"},
                                  {"Model", "Model"},
                                  {"Reset", "Reset"}};
constexpr Field kMonitorFields[] = {{"DPMS", "DPMS"}, {"Max Resolution", "MaxResolution"}};
constexpr Field kPortsFields[] = {{"Contention", "Contention"},
                                  {"ECP Device", "ECPDevice"},
                                  {"Enumerator", "Enumerator"},
                                  {"Port Sub Class", "PortSubClass"}};
constexpr Field kSystemFields[] = {{"PCI Device", "PCIDevice"},
                                   {"Resource Picker Exceptions", "ResourcePickerExceptions"},
                                   {"Resource Picker Tags", "ResourcePickerTags"}};

// Class names are upper case because ExtraLayoutFor compares them with the upper-cased class.
constexpr std::array<ExtraLayout, 6> kExtraLayouts = {{
    {"CDROM", kCdromFields},
    {"DISPLAY", kDisplayFields},
    {"MODEM", kModemFields},
    {"MONITOR", kMonitorFields},
    {"PORTS", kPortsFields},
    {"SYSTEM", kSystemFields},
}};

// Exact comparison; a class outside the six returns nullptr and gets no extra list.
const ExtraLayout* ExtraLayoutFor(std::string_view upper_class) {
  for (const auto& layout : kExtraLayouts) {
    if (layout.class_name == upper_class) return &layout;
  }
  return nullptr;
}

// Appends a literal (empty key path) or a value read from `key_path`.
void AddProperty(const RegistryReader& registry, PropertyList& list, std::string_view key_path,
                 std::string_view label, std::string_view source) {
  // An empty key path stores source itself as the value, as Class and Registry Key do.
  list.push_back({label, key_path.empty() ? std::string(source)
                                          : registry.ReadRegistryValue(key_path, source)});
}

// The order here fixes each row's index, which kDeviceDriver and kDeviceExtraInfoId address in
// CollectDevice.
void FillDeviceList(const RegistryReader& registry, std::string_view class_name,
                    const std::string& device_key, PropertyList& list) {
  list.reserve(kDeviceEntryCount);
  AddProperty(registry, list, {}, "Class", class_name);
  AddProperty(registry, list, device_key, "Compatible IDs", "CompatibleIds");
  AddProperty(registry, list, device_key, "Device Description", "DeviceDesc");
  AddProperty(registry, list, device_key, "Driver", "Driver");
  // A placeholder that CollectDevice replaces with the extra list's number when the class has one.
  AddProperty(registry, list, {}, "ExtraInfoID", "-1");
  AddProperty(registry, list, device_key, "Friendly Name", "FriendlyName");
  AddProperty(registry, list, device_key, "Hardware ID", "HardwareID");
  AddProperty(registry, list, device_key, "Hardware Revision", "HWRevision");
  AddProperty(registry, list, device_key, "Location Information", "LocationInformation");
  AddProperty(registry, list, device_key, "Manufacturer", "Manufacturer");
  AddProperty(registry, list, device_key, "Mfg", "Mfg");
  AddProperty(registry, list, {}, "Registry Key", "HLM\\" + device_key);
  AddProperty(registry, list, device_key, "Service", "Service");
  // Read from the Control subkey rather than the device key itself.
  AddProperty(registry, list, device_key + "\\Control", "In Use", "DeviceReference");
}

void FillExtraList(const RegistryReader& registry, const ExtraLayout& layout,
                   const std::string& driver_key, const std::string& device_key,
                   PropertyList& list) {
  list.reserve(layout.fields.size());
  for (const Field& field : layout.fields) {
    AddProperty(registry, list, driver_key, field.label, field.value_name);
    // A modem's port falls back to the device key when the driver key has none.
    if (layout.class_name == "MODEM" && field.label == "Attached To" && list.back().Value.empty()) {
      list.back().Value = registry.ReadRegistryValue(device_key, "PortName");
    }
  }
}

// "@oem12.inf,%svga%;VMware SVGA" names a resource and gives its text after
// the last ';', which is what Windows shows.
std::string ShownText(std::string text) {
  // Only text that starts with '@' and contains ';' is cut; anything else comes back whole.
  if (const auto semicolon = text.rfind(';'); text.starts_with('@') && semicolon != std::string::npos) {
    text.erase(0, semicolon + 1);
  }
  return text;
}

DeviceIds ReadDeviceIds(const RegistryReader& registry, const std::string& device_key) {
  return {registry.ReadRegistryList(device_key, "HardwareID"), registry.ReadRegistryList(device_key, "CompatibleIDs")};
}

// Records a key known to have no "Driver" value, when it has hardware IDs.
void AddWithoutDriver(const RegistryReader& registry, std::string_view class_name, const std::string& device_key,
                      std::vector<std::string> hardware_ids, DeviceInventory& inventory) {
  if (hardware_ids.empty()) return;
  std::string name = registry.ReadRegistryValue(device_key, "FriendlyName");
  // The name falls back from FriendlyName to DeviceDesc, and both the name and the maker pass
  // through ShownText.
  if (name.empty()) name = registry.ReadRegistryValue(device_key, "DeviceDesc");
  inventory.WithoutDriver.push_back(
      {std::string(class_name), ShownText(std::move(name)), ShownText(registry.ReadRegistryValue(device_key, "Mfg")),
       {std::move(hardware_ids), registry.ReadRegistryList(device_key, "CompatibleIDs")}});
}

}  // namespace

void CollectDeviceWithoutDriver(const RegistryReader& registry, std::string_view class_name,
                                std::string_view device_key_view, DeviceInventory& inventory) {
  const std::string device_key(device_key_view);
  // The hardware IDs first: most keys the walk passes through have none.
  std::vector<std::string> hardware_ids = registry.ReadRegistryList(device_key, "HardwareID");
  // A key with a Driver value belongs to CollectDevice, so it is left alone here.
  if (hardware_ids.empty() || !registry.ReadRegistryValue(device_key, "Driver").empty()) return;
  AddWithoutDriver(registry, class_name, device_key, std::move(hardware_ids), inventory);
}

void CollectDevice(const RegistryReader& registry, const SystemFacts& facts,
                   std::string_view class_name, std::string_view device_key_view,
                   DeviceInventory& inventory) {
  const std::string device_key(device_key_view);
  // Without a Driver value there is no driver key to read, so the device is filed under
  // WithoutDriver, which drops it if it has no hardware IDs.
  if (registry.ReadRegistryValue(device_key, "Driver").empty()) {
    AddWithoutDriver(registry, class_name, device_key, registry.ReadRegistryList(device_key, "HardwareID"), inventory);
    return;
  }

  NextIndex(inventory.LastDevice);
  // Devices, DriverInfo and Ids each grow by one here, so one index finds a device's properties,
  // driver and IDs.
  PropertyList& device = inventory.Devices.emplace_back();
  PropertyList& driver = inventory.DriverInfo.emplace_back();
  FillDeviceList(registry, class_name, device_key, device);
  inventory.Ids.push_back(ReadDeviceIds(registry, device_key));

  // The Driver value is a path below the class root: a value "X\0000" gives ClassRoot + "\X\0000".
  const std::string driver_key = facts.ClassRoot + "\\" + device[kDeviceDriver].Value;
  driver.reserve(kDriverEntryCount);
  for (const Field& field : kDriverFields) {
    AddProperty(registry, driver, driver_key, field.label, field.value_name);
  }

  // Upper-cased so "Display" and "DISPLAY" find the same layout.
  const ExtraLayout* layout = ExtraLayoutFor(AsciiUpper(class_name));
  if (layout == nullptr) return;
  NextIndex(inventory.LastExtra);
  FillExtraList(registry, *layout, driver_key, device_key, inventory.ExtraInfo.emplace_back());
  // Stores LastExtra as text, linking the device to the extra list just added.
  device[kDeviceExtraInfoId].Value = std::to_string(inventory.LastExtra);
}

}  // namespace vantrel
