// PCI functions from /sys/bus/pci/devices, named from pci.ids.

#include <charconv>

#include "sources/live/hardware_names.h"
#include "sources/live/live_registry.h"
#include "sources/live/windows_classes.h"

namespace vantrel::live {
namespace {

// Parses the sysfs class text as hex after an optional "0x": "0x0c0330" gives 0x0C0330. Text that
// does not parse leaves 0.
std::uint32_t ClassCode(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  std::uint32_t code = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
  return code;
}

// "0000:00:1f.3" → "PCI bus 0, device 31, function 3".
std::string Location(std::string_view address) {
  const auto first = address.find(':');
  const auto second = address.rfind(':');
  const auto dot = address.rfind('.');
  // The address must hold two separate colons (domain:bus:device.function) with the dot after the
  // second; otherwise the location is empty.
  if (first == second || dot == std::string_view::npos || dot < second) return {};
  unsigned bus = 0;
  unsigned device = 0;
  // For "0000:00:1f.3", first=4, second=7 and dot=10, so bus "00" gives 0 and device "1f" gives
  // 31. The function digit is copied as text.
  std::from_chars(address.data() + first + 1, address.data() + second, bus, 16);
  std::from_chars(address.data() + second + 1, address.data() + dot, device, 16);
  return "PCI bus " + std::to_string(bus) + ", device " + std::to_string(device) + ", function " +
         std::string(address.substr(dot + 1));
}

}  // namespace

std::string PciRevision(const MachineFiles& files, const std::string& device_path) {
  if (std::string rev = HexAttribute(files.Text(device_path + "/revision"), 2); !rev.empty()) return rev;
  // Kernels before 4.x have no revision attribute: it is byte 8 of the
  // configuration space.
  const std::string config = files.Bytes(device_path + "/config", 64);
  // Byte 8 exists only when at least 9 bytes were read.
  if (config.size() <= 8) return {};
  char hex[4];
  std::snprintf(hex, sizeof(hex), "%02X", static_cast<unsigned char>(config[8]));
  return hex;
}

void AddPciDevices(const MachineFiles& files, LiveRegistryBuilder& builder) {
  const auto addresses = files.List("/sys/bus/pci/devices");
  // Skips loading pci.ids when there are no PCI functions to name.
  if (addresses.empty()) return;
  const HardwareNames names = HardwareNames::LoadPci(files);
  for (const auto& address : addresses) {
    const std::string path = "/sys/bus/pci/devices/" + address;
    const std::string ven = HexAttribute(files.Text(path + "/vendor"), 4);
    const std::string dev = HexAttribute(files.Text(path + "/device"), 4);
    // A function without vendor or device IDs is skipped.
    if (ven.empty() || dev.empty()) continue;
    // Subsystem device first, then vendor: device 001E and vendor 8086 give "001E8086".
    const std::string subsys = HexAttribute(files.Text(path + "/subsystem_device"), 4) +
                               HexAttribute(files.Text(path + "/subsystem_vendor"), 4);
    const std::string rev = PciRevision(files, path);
    const std::uint32_t class_code = ClassCode(files.Text(path + "/class"));
    char cc[16];
    // The 24-bit class code is base class, subclass and programming interface. 0x0C0330 gives cc
    // "0C03" without the interface and cc_full "0C0330".
    std::snprintf(cc, sizeof(cc), "%04X", (class_code >> 8) & 0xFFFF);
    char cc_full[16];
    std::snprintf(cc_full, sizeof(cc_full), "%06X", class_code & 0xFFFFFF);

    const std::string base = "PCI\\VEN_" + ven + "&DEV_" + dev;
    LiveDevice device;
    device.enumerator = "PCI";
    device.device_id = "VEN_" + ven + "&DEV_" + dev + "&SUBSYS_" + subsys + "&REV_" + rev;
    device.instance = address;
    device.class_name = std::string(ClassOfPci(class_code).name);
    // Hardware IDs run from most to least specific.
    device.hardware_ids = {base + "&SUBSYS_" + subsys + "&REV_" + rev, base + "&SUBSYS_" + subsys,
                           base + "&CC_" + cc_full, base + "&CC_" + cc};
    // Compatible IDs then fall back to the revision, the bare vendor and device, the vendor with a
    // class, the vendor alone, and the class alone.
    device.compatible_ids = {base + "&REV_" + rev, base, "PCI\\VEN_" + ven + "&CC_" + cc_full,
                             "PCI\\VEN_" + ven + "&CC_" + cc, "PCI\\VEN_" + ven, "PCI\\CC_" + std::string(cc_full),
                             "PCI\\CC_" + std::string(cc)};
    const std::uint16_t vendor_id = HexId(ven);
    device.manufacturer = names.Vendor(vendor_id);
    device.description = names.Device(vendor_id, HexId(dev));
    // Used when pci.ids has no name for this vendor and device pair.
    if (device.description.empty()) device.description = "PCI device " + ven + ":" + dev;
    device.location = Location(address);
    device.driver = DriverOf(files, path);
    builder.AddDevice(device);
  }
}

}  // namespace vantrel::live
