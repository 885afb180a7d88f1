// USB devices and their interfaces from /sys/bus/usb/devices, named from usb.ids.

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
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
  [[nodiscard]] std::vector<std::string> CompatibleIds(std::string_view kind = "Class") const {
    const std::string base = "USB\\" + std::string(kind) + "_" + cls;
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

// Interfaces of the device in `path`: folders named "<device>:<config>.<interface>".
std::vector<std::string> InterfacesOf(const MachineFiles& files, const std::string& path) {
  const std::string device = path.substr(path.rfind('/') + 1);
  std::vector<std::string> interfaces;
  for (const auto& name : files.List(path)) {
    if (name.starts_with(device + ":")) interfaces.push_back(name);
  }
  return interfaces;
}

// Windows' composite driver takes devices that leave the class to their
// interfaces (00) and those that group them by interface association (EF/02/01).
bool Composite(const UsbClass& c, std::size_t interfaces) {
  return (c.cls == "00" || (c.cls == "EF" && c.sub == "02" && c.prot == "01")) && interfaces > 1;
}

// What sysfs says of one USB device (not of an interface).
struct UsbFolder {
  std::string name, path;
  std::string vid, pid, rev;  // four hex digits each
  std::string product, serial;
  UsbClass device_class;
  std::vector<std::string> interfaces;
  bool root_hub = false;
  bool composite = false;

  [[nodiscard]] std::string Ids() const { return "USB\\VID_" + vid + "&PID_" + pid; }
  [[nodiscard]] std::string DeviceId() const { return "VID_" + vid + "&PID_" + pid; }
};

std::optional<UsbFolder> ReadUsbFolder(const MachineFiles& files, const std::string& name) {
  UsbFolder usb;
  usb.name = name;
  usb.path = "/sys/bus/usb/devices/" + name;
  usb.vid = HexAttribute(files.Text(usb.path + "/idVendor"), 4);
  usb.pid = HexAttribute(files.Text(usb.path + "/idProduct"), 4);
  if (usb.vid.empty() || usb.pid.empty()) return std::nullopt;  // an interface, not a device
  usb.rev = HexAttribute(files.Text(usb.path + "/bcdDevice"), 4);
  usb.product = files.Text(usb.path + "/product");
  usb.serial = files.Text(usb.path + "/serial");
  usb.device_class = ReadClass(files, usb.path, "bDevice");
  usb.interfaces = InterfacesOf(files, usb.path);
  usb.root_hub = name.starts_with("usb");
  usb.composite = !usb.root_hub && Composite(usb.device_class, usb.interfaces.size());
  return usb;
}

// The node's fields that a root hub and any other device share.
LiveDevice BaseNode(const MachineFiles& files, const UsbFolder& usb, const std::string& vendor,
                    const std::map<std::string, int>& serial_uses) {
  const std::string serial_key =
      files.Text(usb.path + "/idVendor") + ":" + files.Text(usb.path + "/idProduct") + "\\" + usb.serial;
  const auto uses = serial_uses.find(serial_key);
  LiveDevice device;
  device.enumerator = "USB";
  device.instance = uses != serial_uses.end() && uses->second == 1 ? usb.serial : usb.name;
  device.manufacturer = vendor.empty() ? files.Text(usb.path + "/manufacturer") : vendor;
  device.location = "Port_#" + usb.name;
  device.driver = DriverOf(files, usb.path);
  return device;
}

void DescribeRootHub(const RootHub& hub, const std::string& name, LiveDevice& device) {
  const std::string ids = "USB\\" + hub.device_id + "&VID" + hub.vid + "&PID" + hub.pid;
  device.device_id = hub.device_id;
  device.hardware_ids = {ids + "&REV" + hub.rev, ids, "USB\\" + hub.device_id};
  device.class_name = "USB";
  device.description = hub.device_id == "ROOT_HUB30" ? "USB Root Hub (USB 3.0)" : "USB Root Hub";
  device.manufacturer = "(Standard USB HUBs)";
  device.instance = name;
}

void DescribeDevice(const MachineFiles& files, const UsbFolder& usb, const HardwareNames& names, LiveDevice& device) {
  device.device_id = usb.DeviceId();
  device.hardware_ids = {usb.Ids() + "&REV_" + usb.rev, usb.Ids()};
  const UsbClass effective = usb.device_class.cls != "00" || usb.interfaces.empty()
                                 ? usb.device_class
                                 : ReadClass(files, usb.path + "/" + usb.interfaces.front(), "bInterface");
  // A composite device is matched by its device class, then by the composite driver's ID.
  device.compatible_ids = usb.composite ? usb.device_class.CompatibleIds("DevClass") : effective.CompatibleIds();
  if (usb.composite) device.compatible_ids.emplace_back("USB\\COMPOSITE");
  device.class_name = usb.composite ? "USB" : std::string(effective.WindowsClassName());
  device.description = usb.composite ? "USB Composite Device" : names.Device(HexId(usb.vid), HexId(usb.pid));
  if (device.description.empty()) device.description = usb.product.empty() ? "USB Device" : usb.product;
  device.friendly_name = usb.product;
  // A single-interface device is one node bound to its interface's driver.
  if (!usb.composite && !usb.interfaces.empty()) {
    BoundDriver iface_driver = DriverOf(files, usb.path + "/" + usb.interfaces.front());
    if (!iface_driver.name.empty() && iface_driver.name != "usb") device.driver = std::move(iface_driver);
  }
}

// One interface of a composite device, a node of its own below it.
LiveDevice InterfaceNode(const MachineFiles& files, const UsbFolder& usb, const LiveDevice& parent,
                         const std::string& iface) {
  const std::string iface_path = usb.path + "/" + iface;
  const std::string number = HexAttribute(files.Text(iface_path + "/bInterfaceNumber"), 2);
  const UsbClass cls = ReadClass(files, iface_path, "bInterface");
  LiveDevice child;
  child.enumerator = "USB";
  child.device_id = usb.DeviceId() + "&MI_" + number;
  child.instance = parent.instance + "&" + number;
  child.class_name = std::string(cls.WindowsClassName());
  child.hardware_ids = {usb.Ids() + "&REV_" + usb.rev + "&MI_" + number, usb.Ids() + "&MI_" + number};
  child.compatible_ids = cls.CompatibleIds();
  child.manufacturer = parent.manufacturer;
  child.description = files.Text(iface_path + "/interface");
  if (child.description.empty()) child.description = usb.product.empty() ? "USB Device" : usb.product;
  child.driver = DriverOf(files, iface_path);
  return child;
}

}  // namespace

bool IsCompositeUsbDevice(const MachineFiles& files, const std::string& device_path) {
  return Composite(ReadClass(files, device_path, "bDevice"), InterfacesOf(files, device_path).size());
}

void AddUsbDevices(const MachineFiles& files, LiveRegistryBuilder& builder) {
  const auto entries = files.List("/sys/bus/usb/devices");
  if (entries.empty()) return;
  const HardwareNames names = HardwareNames::LoadUsb(files);
  const std::map<std::string, int> serial_uses = SerialUses(files, entries);
  std::set<std::string> controllers_with_hub;
  for (const auto& name : entries) {
    const std::optional<UsbFolder> usb = ReadUsbFolder(files, name);
    if (!usb) continue;
    LiveDevice device = BaseNode(files, *usb, names.Vendor(HexId(usb->vid)), serial_uses);
    if (usb->root_hub) {
      const RootHub hub = RootHubOf(files, usb->path, usb->vid, usb->pid, usb->rev);
      if (!hub.controller.empty() && !controllers_with_hub.insert(hub.controller).second) continue;
      DescribeRootHub(hub, name, device);
    } else {
      DescribeDevice(files, *usb, names, device);
    }
    builder.AddDevice(device);
    if (!usb->composite) continue;
    for (const auto& iface : usb->interfaces) builder.AddDevice(InterfaceNode(files, *usb, device, iface));
  }
}

}  // namespace vantrel::live
