// USB devices and their interfaces from /sys/bus/usb/devices, named from usb.ids.

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "sources/live/hardware_names.h"
#include "sources/live/live_registry.h"
#include "sources/live/windows_classes.h"

namespace vantrel::live {
namespace {

std::uint8_t Byte(const std::string& hex) {
  unsigned value = 0;
  std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  return static_cast<std::uint8_t>(value);
}

struct UsbClass {
  std::string cls, sub, prot;  // two hex digits each
  [[nodiscard]] std::vector<std::string> CompatibleIds() const {
    const std::string base = "USB\\Class_" + cls;
    return {base + "&SubClass_" + sub + "&Prot_" + prot, base + "&SubClass_" + sub, base};
  }
  [[nodiscard]] std::string_view WindowsClassName() const {
    return ClassOfUsb(Byte(cls), Byte(sub), Byte(prot)).name;
  }
};

UsbClass ReadClass(const MachineFiles& files, const std::string& path, std::string_view prefix) {
  const std::string p(prefix);
  return {HexAttribute(files.Text(path + "/" + p + "Class"), 2),
          HexAttribute(files.Text(path + "/" + p + "SubClass"), 2),
          HexAttribute(files.Text(path + "/" + p + "Protocol"), 2)};
}

// Windows names a root hub after its host controller: the controller's kind
// (xHCI: ROOT_HUB30, EHCI: ROOT_HUB20, UHCI/OHCI: ROOT_HUB) and its PCI IDs.
// Linux shows an xHCI controller's USB 2 and USB 3 halves as two root buses;
// Windows shows one root hub, so both map to the same controller.
struct RootHub {
  std::string device_id;
  std::string vid, pid, rev;  // four hex digits each
  std::string controller;     // the controller's folder; empty when unknown
};

RootHub RootHubOf(const MachineFiles& files, const std::string& path, const std::string& vid,
                  const std::string& pid, const std::string& rev) {
  RootHub hub;
  const std::string resolved = files.Resolve(path);
  if (const auto slash = resolved.rfind('/'); slash != std::string::npos && slash > 0) {
    hub.controller = resolved.substr(0, slash);
  }
  const std::string pci_vendor = HexAttribute(files.Text(hub.controller + "/vendor"), 4);
  const std::string pci_class = files.Text(hub.controller + "/class");
  if (!hub.controller.empty() && !pci_vendor.empty() && !pci_class.empty()) {
    unsigned long code = 0;
    const std::string_view digits = std::string_view(pci_class).substr(pci_class.starts_with("0x") ? 2 : 0);
    std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
    const unsigned prog_if = code & 0xFF;
    hub.device_id = prog_if == 0x30 ? "ROOT_HUB30" : prog_if == 0x20 ? "ROOT_HUB20" : "ROOT_HUB";
    hub.vid = pci_vendor;
    hub.pid = HexAttribute(files.Text(hub.controller + "/device"), 4);
    hub.rev = "00" + PciRevision(files, hub.controller);
    return hub;
  }
  // A controller off PCI (a system-on-chip's): the root bus's own version and IDs.
  const std::string version = files.Text(path + "/version");
  const std::string_view major = std::string_view(version).substr(std::min(version.find_first_not_of(' '), version.size()));
  hub.device_id = major.starts_with("3") ? "ROOT_HUB30" : major.starts_with("2") ? "ROOT_HUB20" : "ROOT_HUB";
  hub.vid = vid;
  hub.pid = pid;
  hub.rev = rev;
  return hub;
}

// Whether Windows takes a serial number as the instance ID: printable ASCII
// without a comma (the USB hub driver's rule), and no backslash, which would
// add a level to the key path. Otherwise the instance ID is the port's.
bool UsableSerial(std::string_view serial) {
  return !serial.empty() && std::ranges::all_of(serial, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F && c != ',' && c != '\\';
  });
}

// How many devices of the same IDs carry each usable serial number: one that
// is not unique on the machine is no instance ID either.
std::map<std::string, int> SerialUses(const MachineFiles& files, const std::vector<std::string>& entries) {
  std::map<std::string, int> uses;
  for (const auto& name : entries) {
    const std::string path = "/sys/bus/usb/devices/" + name;
    const std::string serial = files.Text(path + "/serial");
    if (name.starts_with("usb") || !UsableSerial(serial)) continue;
    ++uses[files.Text(path + "/idVendor") + ":" + files.Text(path + "/idProduct") + "\\" + serial];
  }
  return uses;
}

// Interfaces of a device: folders named "<device>:<config>.<interface>".
std::vector<std::string> InterfacesOf(const MachineFiles& files, const std::string& device) {
  std::vector<std::string> interfaces;
  for (const auto& name : files.List("/sys/bus/usb/devices/" + device)) {
    if (name.starts_with(device + ":")) interfaces.push_back(name);
  }
  return interfaces;
}

}  // namespace

void AddUsbDevices(const MachineFiles& files, LiveRegistryBuilder& builder) {
  const auto entries = files.List("/sys/bus/usb/devices");
  if (entries.empty()) return;
  const HardwareNames names = HardwareNames::LoadUsb(files);
  const std::map<std::string, int> serial_uses = SerialUses(files, entries);
  std::set<std::string> controllers_with_hub;
  for (const auto& name : entries) {
    const std::string path = "/sys/bus/usb/devices/" + name;
    const std::string vid = HexAttribute(files.Text(path + "/idVendor"), 4);
    const std::string pid = HexAttribute(files.Text(path + "/idProduct"), 4);
    if (vid.empty() || pid.empty()) continue;  // an interface, not a device
    const std::string rev = HexAttribute(files.Text(path + "/bcdDevice"), 4);
    const UsbClass device_class = ReadClass(files, path, "bDevice");
    const auto interfaces = InterfacesOf(files, name);
    const bool root_hub = name.starts_with("usb");
    // Windows' composite driver takes devices that leave the class to their
    // interfaces (00) and those that group them by interface association (EF/02/01).
    const bool grouped = device_class.cls == "00" ||
                         (device_class.cls == "EF" && device_class.sub == "02" && device_class.prot == "01");
    const bool composite = !root_hub && grouped && interfaces.size() > 1;

    const std::uint16_t vendor_id = HexId(vid);
    const std::string vendor = names.Vendor(vendor_id);
    const std::string product = files.Text(path + "/product");
    const std::string serial = files.Text(path + "/serial");
    const std::string serial_key = files.Text(path + "/idVendor") + ":" + files.Text(path + "/idProduct") + "\\" + serial;
    const auto uses = serial_uses.find(serial_key);
    LiveDevice device;
    device.enumerator = "USB";
    device.instance = uses != serial_uses.end() && uses->second == 1 ? serial : name;
    device.manufacturer = vendor.empty() ? files.Text(path + "/manufacturer") : vendor;
    device.location = "Port_#" + name;
    device.driver = DriverOf(files, path);
    if (root_hub) {
      const RootHub hub = RootHubOf(files, path, vid, pid, rev);
      if (!hub.controller.empty() && !controllers_with_hub.insert(hub.controller).second) continue;
      const std::string ids = "USB\\" + hub.device_id + "&VID" + hub.vid + "&PID" + hub.pid;
      device.device_id = hub.device_id;
      device.hardware_ids = {ids + "&REV" + hub.rev, ids, "USB\\" + hub.device_id};
      device.class_name = "USB";
      device.description = hub.device_id == "ROOT_HUB30" ? "USB Root Hub (USB 3.0)" : "USB Root Hub";
      device.manufacturer = "(Standard USB HUBs)";
      device.instance = name;
    } else {
      device.device_id = "VID_" + vid + "&PID_" + pid;
      device.hardware_ids = {"USB\\VID_" + vid + "&PID_" + pid + "&REV_" + rev, "USB\\VID_" + vid + "&PID_" + pid};
      const UsbClass effective = device_class.cls != "00" || interfaces.empty()
                                     ? device_class
                                     : ReadClass(files, path + "/" + interfaces.front(), "bInterface");
      device.compatible_ids = composite ? std::vector<std::string>{"USB\\COMPOSITE", "USB\\Class_" + device_class.cls}
                                        : effective.CompatibleIds();
      device.class_name = composite ? "USB" : std::string(effective.WindowsClassName());
      device.description = composite ? "USB Composite Device" : names.Device(vendor_id, HexId(pid));
      if (device.description.empty()) device.description = product.empty() ? "USB Device" : product;
      device.friendly_name = product;
      // A single-interface device is one node bound to its interface's driver.
      if (!composite && !interfaces.empty()) {
        BoundDriver iface_driver = DriverOf(files, path + "/" + interfaces.front());
        if (!iface_driver.name.empty() && iface_driver.name != "usb") device.driver = std::move(iface_driver);
      }
    }
    builder.AddDevice(device);
    if (!composite) continue;

    for (const auto& iface : interfaces) {
      const std::string iface_path = path + "/" + iface;
      const std::string number = HexAttribute(files.Text(iface_path + "/bInterfaceNumber"), 2);
      const UsbClass cls = ReadClass(files, iface_path, "bInterface");
      LiveDevice child;
      child.enumerator = "USB";
      child.device_id = "VID_" + vid + "&PID_" + pid + "&MI_" + number;
      child.instance = device.instance + "&" + number;
      child.class_name = std::string(cls.WindowsClassName());
      child.hardware_ids = {"USB\\VID_" + vid + "&PID_" + pid + "&REV_" + rev + "&MI_" + number,
                            "USB\\VID_" + vid + "&PID_" + pid + "&MI_" + number};
      child.compatible_ids = cls.CompatibleIds();
      child.manufacturer = device.manufacturer;
      child.description = files.Text(iface_path + "/interface");
      if (child.description.empty()) child.description = product.empty() ? "USB Device" : product;
      child.driver = DriverOf(files, iface_path);
      builder.AddDevice(child);
    }
  }
}

}  // namespace vantrel::live
