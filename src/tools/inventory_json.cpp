/*
 * Builds the JSON view of one inventory run with nlohmann::ordered_json, so keys appear in the
 * order they are inserted here. Helpers turn property lists, system facts and driverless devices
 * into objects, and InventoryToJson assembles them with the class table, the per-device records
 * and the hardware list into one document.
 */
#include "tools/inventory_json.h"

#include <nlohmann/json.hpp>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

// Each entry becomes a label/value object, in list order.
Json Entries(const PropertyList& list) {
  Json entries = Json::array();
  for (const auto& entry : list) {
    entries.push_back({{"label", entry.Label}, {"value", entry.Value}});
  }
  return entries;
}

// Field names are fixed output keys; the key order here is the order in the output.
Json Facts(const SystemFacts& f) {
  return {{"ComputerName", f.ComputerName},
          {"PlatformKind", f.PlatformKind},
          {"OsProductName", f.OsProductName},
          {"OsVersion", f.OsVersion},
          {"OsBuild", f.OsBuild},
          {"OsServicePack", f.OsServicePack},
          {"OsProductId", f.OsProductId},
          {"OsRegisteredOwner", f.OsRegisteredOwner},
          {"OsRegisteredOrganization", f.OsRegisteredOrganization},
          {"SystemIdentifier", f.SystemIdentifier},
          {"SystemBiosDate", f.SystemBiosDate},
          {"SystemBiosVersion", f.SystemBiosVersion},
          {"VideoBiosDate", f.VideoBiosDate},
          {"VideoBiosVersion", f.VideoBiosVersion},
          {"CpuName", f.CpuName},
          {"CpuVendor", f.CpuVendor},
          {"CpuIdentifier", f.CpuIdentifier},
          {"CpuMhz", f.CpuMhz},
          {"EnumRoot", f.EnumRoot},
          {"ClassRoot", f.ClassRoot},
          {"OsMajorVersion", f.OsMajorVersion},
          {"OsMinorVersion", f.OsMinorVersion},
          {"ProcessorArchitecture", f.ProcessorArchitecture}};
}

Json WithoutDriver(const std::vector<DeviceWithoutDriver>& devices) {
  Json list = Json::array();
  for (const DeviceWithoutDriver& device : devices) {
    list.push_back({{"class", device.Class},
                    {"name", device.Name},
                    {"mfg", device.Mfg},
                    {"hardwareIds", device.Ids.HardwareIds},
                    {"compatibleIds", device.Ids.CompatibleIds}});
  }
  return list;
}

}  // namespace

std::string InventoryToJson(const InventorySnapshot& run, const std::string& hardware_list) {
  Json classes = Json::array();
  for (const auto& row : run.Classes.Rows) {
    classes.push_back({{"ClassName", row.ClassName}, {"ClassDescription", row.ClassDescription}});
  }
  Json devices = Json::array();
  const auto& inventory = run.Inventory;
  for (std::size_t i = 0; i < inventory.Devices.size(); ++i) {
    // Each device starts with null extra info and empty id arrays, so every record has the same
    // keys even when data is missing.
    Json device = {{"index", i},
                   {"device", Entries(inventory.Devices[i])},
                   {"driver", Entries(inventory.DriverInfo[i])},
                   {"extra", nullptr},
                   {"hardwareIds", Json::array()},
                   {"compatibleIds", Json::array()}};
    // Ids can be shorter than Devices; devices beyond its end keep the empty arrays.
    if (i < inventory.Ids.size()) {
      device["hardwareIds"] = inventory.Ids[i].HardwareIds;
      device["compatibleIds"] = inventory.Ids[i].CompatibleIds;
    }
    // The device's extra-info field holds "-1" for none, and otherwise a decimal index into
    // ExtraInfo.
    const auto& extra_id = inventory.Devices[i][kDeviceExtraInfoId].Value;
    if (extra_id != "-1") device["extra"] = Entries(inventory.ExtraInfo[std::stoul(extra_id)]);
    devices.push_back(std::move(device));
  }
  const Json document = {{"system", Facts(run.Facts)},
                         {"classes", std::move(classes)},
                         {"devices", std::move(devices)},
                         {"devicesWithoutDriver", WithoutDriver(inventory.WithoutDriver)},
                         {"hardwareList", hardware_list}};
  // Indent 2, non-ASCII written as UTF-8 rather than escaped, and invalid UTF-8 replaced with
  // U+FFFD instead of making dump throw.
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vantrel
