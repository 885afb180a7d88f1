// HID devices from /sys/bus/hid/devices ("BBBB:VVVV:PPPP.NNNN").

#include "sources/live/input_kind.h"
#include "sources/live/live_registry.h"
#include "registry/unicode.h"

namespace vantrel::live {
namespace {

std::string ClassOfHid(const MachineFiles& files, const std::string& path) {
  for (const auto& input : files.List(path + "/input")) {
    switch (KindOfInput(files, path + "/input/" + input)) {
      case InputKind::kKeyboard: return "Keyboard";
      case InputKind::kMouse: return "Mouse";
      case InputKind::kOther: break;
    }
  }
  return "HIDClass";
}

}  // namespace

void AddHidDevices(const MachineFiles& files, LiveRegistryBuilder& builder) {
  for (const auto& name : files.List("/sys/bus/hid/devices")) {
    if (name.size() < 14 || name[4] != ':' || name[9] != ':') continue;
    const std::string path = "/sys/bus/hid/devices/" + name;
    const std::string vid = HexAttribute(name.substr(5, 4), 4);
    const std::string pid = HexAttribute(name.substr(10, 4), 4);
    if (vid.empty() || pid.empty()) continue;
    const std::string uevent = files.Text(path + "/uevent");
    LiveDevice device;
    device.enumerator = "HID";
    device.device_id = "VID_" + vid + "&PID_" + pid;
    device.instance = name.substr(15);
    device.class_name = ClassOfHid(files, path);
    device.hardware_ids = {"HID\\VID_" + vid + "&PID_" + pid, "HID_DEVICE"};
    device.compatible_ids = {"HID_DEVICE_SYSTEM_" + AsciiUpper(device.class_name == "HIDClass" ? "Device" : device.class_name)};
    const std::string hid_name = KeyValue(uevent, "HID_NAME");
    device.description = device.class_name == "Keyboard" ? "HID Keyboard Device"
                         : device.class_name == "Mouse"  ? "HID-compliant mouse"
                                                         : "HID-compliant device";
    device.manufacturer = device.class_name == "Keyboard" ? "(Standard keyboards)" : "(Standard system devices)";
    device.friendly_name = hid_name;
    device.location = KeyValue(uevent, "HID_PHYS");
    device.driver = DriverOf(files, path);
    builder.AddDevice(device);
  }
}

void AddPs2InputDevices(const MachineFiles& files, LiveRegistryBuilder& builder) {
  for (const auto& name : files.List("/sys/class/input")) {
    if (!name.starts_with("input")) continue;
    const std::string path = "/sys/class/input/" + name;
    // Only devices on the PS/2 port: others come through their own bus.
    if (files.Resolve(path + "/device").find("/serio") == std::string::npos) continue;
    const InputKind kind = KindOfInput(files, path);
    if (kind == InputKind::kOther) continue;
    const bool keyboard = kind == InputKind::kKeyboard;
    LiveDevice device;
    device.enumerator = "ACPI";
    device.device_id = keyboard ? "PNP0303" : "PNP0F13";
    device.instance = name;
    device.class_name = keyboard ? "Keyboard" : "Mouse";
    device.hardware_ids = {"ACPI\\" + device.device_id, "*" + device.device_id};
    device.description = keyboard ? "Standard PS/2 Keyboard" : "PS/2 Compatible Mouse";
    device.manufacturer = keyboard ? "(Standard keyboards)" : "Microsoft";
    device.friendly_name = files.Text(path + "/name");
    device.driver = DriverOf(files, path + "/device");
    builder.AddDevice(device);
  }
}

}  // namespace vantrel::live
