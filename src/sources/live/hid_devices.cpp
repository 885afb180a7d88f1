// HID devices from /sys/bus/hid/devices ("BBBB:VVVV:PPPP.NNNN").

#include "sources/live/input_kind.h"
#include "sources/live/live_registry.h"
#include "text/unicode.h"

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

std::vector<std::string> FirmwareIds(std::string_view firmware_id) {
  std::vector<std::string> ids;
  if (!firmware_id.starts_with("PNP:")) return ids;
  firmware_id.remove_prefix(4);
  while (!firmware_id.empty()) {
    const auto start = firmware_id.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    firmware_id.remove_prefix(start);
    const auto end = firmware_id.find(' ');
    const std::string id = AsciiUpper(firmware_id.substr(0, end));
    // A PNP ID: three letters and four hex digits, or four and four for ACPI IDs.
    if ((id.size() == 7 || id.size() == 8) && id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == std::string::npos) {
      ids.push_back(id);
    }
    if (end == std::string_view::npos) break;
    firmware_id.remove_prefix(end);
  }
  return ids;
}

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
    const std::string standard_id = keyboard ? "PNP0303" : "PNP0F13";
    // The firmware's own ID where it gives one ("PNP: LEN0020 PNP0f13"), as
    // Windows names the device; the standard ID is then compatible.
    const std::vector<std::string> firmware_ids = FirmwareIds(files.Text(path + "/device/firmware_id"));
    LiveDevice device;
    device.enumerator = "ACPI";
    device.device_id = firmware_ids.empty() ? standard_id : firmware_ids.front();
    device.instance = name;
    device.class_name = keyboard ? "Keyboard" : "Mouse";
    device.hardware_ids = {"ACPI\\" + device.device_id, "*" + device.device_id};
    for (const std::string& id : firmware_ids) {
      if (id == device.device_id) continue;
      device.compatible_ids.push_back("ACPI\\" + id);
      device.compatible_ids.push_back("*" + id);
    }
    device.description = keyboard ? "Standard PS/2 Keyboard" : "PS/2 Compatible Mouse";
    device.manufacturer = keyboard ? "(Standard keyboards)" : "Microsoft";
    device.friendly_name = files.Text(path + "/name");
    device.driver = DriverOf(files, path + "/device");
    builder.AddDevice(device);
  }
}

}  // namespace vantrel::live
