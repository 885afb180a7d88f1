// USB devices and their interfaces from /sys/bus/usb/devices, named from usb.ids.

#include <charconv>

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
  for (const auto& name : entries) {
    const std::string path = "/sys/bus/usb/devices/" + name;
    const std::string vid = HexAttribute(files.Text(path + "/idVendor"), 4);
    const std::string pid = HexAttribute(files.Text(path + "/idProduct"), 4);
    if (vid.empty() || pid.empty()) continue;  // an interface, not a device
    const std::string rev = HexAttribute(files.Text(path + "/bcdDevice"), 4);
    const UsbClass device_class = ReadClass(files, path, "bDevice");
    const auto interfaces = InterfacesOf(files, name);
    const bool root_hub = name.starts_with("usb");
    const bool composite = device_class.cls == "00" && interfaces.size() > 1;

    const std::uint16_t vendor_id = HexId(vid);
    const std::string vendor = names.Vendor(vendor_id);
    const std::string product = files.Text(path + "/product");
    LiveDevice device;
    device.enumerator = "USB";
    device.instance = files.Text(path + "/serial").empty() ? name : files.Text(path + "/serial");
    device.manufacturer = vendor.empty() ? files.Text(path + "/manufacturer") : vendor;
    device.location = "Port_#" + name;
    device.driver = DriverOf(files, path);
    if (root_hub) {
      const std::string hub = files.Text(path + "/version").starts_with("3") ? "ROOT_HUB30" : "ROOT_HUB20";
      device.device_id = hub;
      device.hardware_ids = {"USB\\" + hub + "&VID" + vid + "&PID" + pid + "&REV" + rev, "USB\\" + hub};
      device.class_name = "USB";
      device.description = "USB Root Hub";
      device.instance = name;
    } else {
      device.device_id = "VID_" + vid + "&PID_" + pid;
      device.hardware_ids = {"USB\\VID_" + vid + "&PID_" + pid + "&REV_" + rev, "USB\\VID_" + vid + "&PID_" + pid};
      const UsbClass effective = device_class.cls != "00" || interfaces.empty()
                                     ? device_class
                                     : ReadClass(files, path + "/" + interfaces.front(), "bInterface");
      device.compatible_ids = composite ? std::vector<std::string>{"USB\\COMPOSITE", "USB\\Class_00"}
                                        : effective.CompatibleIds();
      device.class_name = composite ? "USB" : std::string(effective.WindowsClassName());
      device.description = composite ? "USB Composite Device" : names.Device(vendor_id, HexId(pid));
      if (device.description.empty()) device.description = product.empty() ? "USB Device" : product;
      device.friendly_name = product;
      // A single-interface device is one node bound to its interface's driver.
      if (!composite && !interfaces.empty()) {
        BoundDriver iface_driver = DriverOf(files, path + "/" + interfaces.front());
        if (!iface_driver.name.empty()) {
          device.driver = std::move(iface_driver);
        }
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
