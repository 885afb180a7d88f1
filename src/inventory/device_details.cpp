/*
 * Builds the device-details half of the upload as a string of "&NAME=value" pairs with
 * form-encoded values. It writes one numbered group per listed device, then one per device without
 * a driver that has a bus and is not of class System, then a count and three machine fields.
 * EncodeHardwareUpload pairs this string with the hardware list from EncodeHardwareList.
 */
#include "inventory/device_details.h"

#include "inventory/hardware_list.h"
#include "protocol/form_encoding.h"
#include "protocol/upload_protocol.h"
#include "text/unicode.h"

namespace vantrel {
namespace {

namespace key = upload_fields;

// Each field starts with '&', so the string can follow another encoded part directly; the value
// must already be encoded.
void AppendField(std::string& out, std::string_view name, std::string_view encoded_value) {
  out.append("&").append(name).append("=").append(encoded_value);
}

// The entry number is appended to the name, so "DHID" and entry 3 give "DHID3".
void AppendEntryField(std::string& out, std::string_view name, std::size_t entry, std::string_view encoded_value) {
  AppendField(out, std::string(name) + std::to_string(entry), encoded_value);
}

void AppendListed(std::string& out, const InventorySnapshot& run) {
  const DeviceInventory& inventory = run.Inventory;
  const std::vector<std::size_t> listed = ListedDevices(run);
  // Entry numbers count positions in the listed order, so they run 0, 1, 2 even when the device
  // indices they refer to skip.
  for (std::size_t entry = 0; entry < listed.size(); ++entry) {
    const std::size_t index = listed[entry];
    static const DeviceIds kUnknown;
    // A device that has no Ids row gets empty ID lists.
    const DeviceIds& ids = index < inventory.Ids.size() ? inventory.Ids[index] : kUnknown;
    const PropertyList& driver = inventory.DriverInfo[index];
    AppendEntryField(out, key::kHardwareIds, entry, FormEncodeList(ids.HardwareIds));
    AppendEntryField(out, key::kCompatibleIds, entry, FormEncodeList(ids.CompatibleIds));
    AppendEntryField(out, key::kMatchingId, entry, FormEncodeValue(driver[kDriverMatchingDeviceId].Value));
    AppendEntryField(out, key::kInfPath, entry, FormEncodeValue(driver[kDriverInfPath].Value));
    AppendEntryField(out, key::kProviderName, entry, FormEncodeValue(driver[kDriverProviderName].Value));
  }
}

void AppendWithoutDriver(std::string& out, const InventorySnapshot& run) {
  const auto devices = ListedDevicesWithoutDriver(run);
  for (std::size_t entry = 0; entry < devices.size(); ++entry) {
    const DeviceWithoutDriver& device = *devices[entry];
    // front() always has a value, because ListedDevicesWithoutDriver drops devices whose hardware
    // ID list is empty.
    const ListedIdentity identity = IdentityOf(device.Ids.HardwareIds.front());
    AppendEntryField(out, key::kNoDriverName, entry, FormEncodeValue(device.Name));
    AppendEntryField(out, key::kNoDriverMaker, entry, FormEncodeValue(device.Mfg));
    AppendEntryField(out, key::kNoDriverVendor, entry, FormEncodeValue(identity.vendor));
    AppendEntryField(out, key::kNoDriverProduct, entry, FormEncodeValue(identity.product));
    AppendEntryField(out, key::kNoDriverClassName, entry, FormEncodeValue(device.Class));
    AppendEntryField(out, key::kNoDriverClassDescription, entry,
                     FormEncodeValue(LookupClassDescription(run.Classes, device.Class)));
    AppendEntryField(out, key::kNoDriverBus, entry, identity.bus);
    AppendEntryField(out, key::kNoDriverHardwareIds, entry, FormEncodeList(device.Ids.HardwareIds));
    AppendEntryField(out, key::kNoDriverCompatibleIds, entry, FormEncodeList(device.Ids.CompatibleIds));
  }
  // The count is the last entry number, not the size: three devices send 2 and none sends -1; the
  // signed cast keeps the empty case from wrapping.
  AppendField(out, key::kNoDriverCount, std::to_string(static_cast<long long>(devices.size()) - 1));
}

}  // namespace

std::vector<const DeviceWithoutDriver*> ListedDevicesWithoutDriver(const InventorySnapshot& run) {
  std::vector<const DeviceWithoutDriver*> listed;
  for (const DeviceWithoutDriver& device : run.Inventory.WithoutDriver) {
    // Also skipped when IdentityOf finds no bus in the first hardware ID.
    if (device.Ids.HardwareIds.empty() || IdentityOf(device.Ids.HardwareIds.front()).bus.empty()) continue;
    // The class is compared upper-cased, so "System" and "system" are both left out.
    if (AsciiUpper(device.Class) == "SYSTEM") continue;
    listed.push_back(&device);
  }
  return listed;
}

HardwareUpload EncodeHardwareUpload(const InventorySnapshot& run) {
  return {EncodeHardwareList(run, ValueForm::kFormEncoded), EncodeDeviceDetails(run)};
}

std::string EncodeDeviceDetails(const InventorySnapshot& run) {
  std::string out;
  AppendListed(out, run);
  AppendWithoutDriver(out, run);
  AppendField(out, key::kArchitecture, FormEncodeValue(run.Facts.ProcessorArchitecture));
  AppendField(out, key::kOsMajor, FormEncodeValue(run.Facts.OsMajorVersion));
  AppendField(out, key::kOsMinor, FormEncodeValue(run.Facts.OsMinorVersion));
  return out;
}

}  // namespace vantrel
