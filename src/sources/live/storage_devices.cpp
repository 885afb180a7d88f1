// Disks and optical drives from /sys/block.

#include "sources/live/live_registry.h"

namespace vantrel::live {
namespace {

// Registry key names cannot hold '\'; Windows also turns blanks into '_'.
std::string KeyText(std::string text) {
  for (char& c : text) {
    if (c == ' ' || c == '\\') c = '_';
  }
  return text;
}

}  // namespace

void AddStorageDevices(const MachineFiles& files, LiveRegistryBuilder& builder) {
  for (const auto& name : files.List("/sys/block")) {
    const std::string path = "/sys/block/" + name;
    if (!files.Exists(path + "/device")) continue;  // loop, zram and the like have no hardware
    const bool optical = name.starts_with("sr");
    std::string vendor = files.Text(path + "/device/vendor");
    std::string model = files.Text(path + "/device/model");
    // Virtio disks carry the PCI vendor number where SCSI disks carry a name.
    if (name.starts_with("vd")) vendor = "Virtio";
    if (vendor.empty() && name.starts_with("nvme")) vendor = "NVMe";
    if (model.empty()) model = name.starts_with("vd") ? "Block Device" : "Disk";
    const std::string rev = files.Text(path + "/device/rev");
    const std::string kind = optical ? "CdRom" : "Disk";

    LiveDevice device;
    device.enumerator = "SCSI";
    device.device_id = kind + "&Ven_" + KeyText(vendor) + "&Prod_" + KeyText(model) +
                       (rev.empty() ? "" : "&Rev_" + KeyText(rev));
    device.instance = name;
    device.class_name = optical ? "CDROM" : "DiskDrive";
    device.hardware_ids = {"SCSI\\" + kind + KeyText(vendor) + KeyText(model) + KeyText(rev),
                           "SCSI\\" + kind + KeyText(vendor), optical ? "GenCdRom" : "GenDisk"};
    device.description = optical ? "CD-ROM Drive" : "Disk drive";
    device.manufacturer = optical ? "(Standard CD-ROM drives)" : "(Standard disk drives)";
    device.friendly_name = vendor + " " + model;
    device.driver = DriverOf(files, path + "/device");
    if (device.driver.name.empty()) device.driver = DriverOf(files, path + "/device/device");
    builder.AddDevice(device);
  }
}

}  // namespace vantrel::live
