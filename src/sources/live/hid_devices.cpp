// HID devices from /sys/bus/hid/devices ("BBBB:VVVV:PPPP.NNNN").

#include <cstdio>
#include <optional>
#include <utility>

#include "sources/live/input_kind.h"
#include "sources/live/live_registry.h"
#include "text/unicode.h"

namespace vantrel::live {
namespace {

// The device takes the class of its first input child that KindOfInput calls a keyboard or a
// mouse. When no child qualifies, the class is HIDClass.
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

// The top-level collection's usage page and usage: the first of each in the
// report descriptor, before its first collection.
std::optional<std::pair<std::uint16_t, std::uint16_t>> TopLevelUsage(std::string_view descriptor) {
  // Items are walked in order, and the first Usage Page and the first Usage are kept. The walk
  // stops at a Collection, a truncated item or the end. For example, bytes 05 01 09 02 A1 01 give
  // page 1 and usage 2.
  std::optional<std::uint16_t> page;
  std::optional<std::uint16_t> usage;
  for (std::size_t at = 0; at < descriptor.size();) {
    const auto prefix = static_cast<unsigned char>(descriptor[at]);
    if (prefix == 0xFE) {  // a long item: its data size is the next byte
      if (at + 1 >= descriptor.size()) break;
      // A long item is a prefix, a size byte, a tag byte and then the data, hence the step of 3
      // plus the size.
      at += 3 + static_cast<unsigned char>(descriptor[at + 1]);
      continue;
    }
    // The low two bits give the data size, with code 3 meaning four bytes.
    const std::size_t size = (prefix & 3) == 3 ? 4 : prefix & 3;
    if (at + 1 + size > descriptor.size()) break;
    std::uint32_t data = 0;
    // Data is little-endian: the loop starts at the last byte, so the first byte ends up lowest.
    for (std::size_t i = size; i > 0; --i) data = (data << 8) | static_cast<unsigned char>(descriptor[at + i]);
    const unsigned item = prefix & 0xFC;
    if (item == 0xA0) break;  // Collection
    if (item == 0x04 && !page) page = static_cast<std::uint16_t>(data);
    // A four-byte Usage carries its page in the upper half, so only the low 16 bits are kept as
    // the usage.
    if (item == 0x08 && !usage) usage = static_cast<std::uint16_t>(size == 4 ? data & 0xFFFF : data);
    at += 1 + size;
  }
  if (!page || !usage) return std::nullopt;
  return std::make_pair(*page, *usage);
}

// Windows' system-supplied IDs for the generic desktop devices it drives itself.
std::string_view SystemKind(std::uint16_t page, std::uint16_t usage) {
  if (page != 0x01) return {};
  switch (usage) {
    case 0x02: return "MOUSE";
    case 0x04:
    case 0x05: return "GAME";
    case 0x06:
    case 0x07: return "KEYBOARD";
    default: return {};
  }
}

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04X", value);
  return text;
}

// The IDs the HID class driver gives a collection: by the USB device's
// revision and interface where it is on USB, then by its top-level usage.
std::vector<std::string> HidHardwareIds(const MachineFiles& files, const std::string& path, const std::string& vid,
                                        const std::string& pid, bool on_usb) {
  const std::string base = "HID\\VID_" + vid + "&PID_" + pid;
  std::vector<std::string> ids;
  // The parent folder is read as the USB interface, and the grandparent as the USB device.
  const std::string interface_path = files.Resolve(path + "/..");
  const std::string device_path = files.Resolve(path + "/../..");
  const std::string rev = HexAttribute(files.Text(device_path + "/bcdDevice"), 4);
  // When the device is off USB or has no revision, only the bare VID/PID ID is kept. &MI_ is added
  // only for a composite device whose interface number could be read. For example, vendor 1234,
  // product 5678, revision 0100 and interface 01 give "HID\VID_1234&PID_5678&REV_0100&MI_01" and
  // then "HID\VID_1234&PID_5678&MI_01".
  if (on_usb && !rev.empty()) {
    const std::string number = HexAttribute(files.Text(interface_path + "/bInterfaceNumber"), 2);
    const bool composite = IsCompositeUsbDevice(files, device_path) && !number.empty();
    const std::string mi = composite ? "&MI_" + number : "";
    ids = {base + "&REV_" + rev + mi, base + mi};
  } else {
    ids = {base};
  }
  // At most 4096 bytes of the descriptor are read. When it has a top-level usage, the system ID
  // (for generic desktop kinds) and the UP/U ID are added. HID_DEVICE is always last.
  if (const auto top = TopLevelUsage(files.Bytes(path + "/report_descriptor", 4096))) {
    if (const std::string_view kind = SystemKind(top->first, top->second); !kind.empty()) {
      ids.push_back("HID_DEVICE_SYSTEM_" + std::string(kind));
    }
    ids.push_back("HID_DEVICE_UP:" + Hex4(top->first) + "_U:" + Hex4(top->second));
  }
  ids.emplace_back("HID_DEVICE");
  return ids;
}

}  // namespace

// Only text that starts with "PNP:" is read. Each blank-separated token is uppercased and kept
// when it is 7 or 8 letters and digits. For example, "PNP: ABC0001 PNP0f13" gives ABC0001 and
// PNP0F13.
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
    // Names need colons at positions 4 and 9. The vendor and product are the four characters after
    // each colon, and the instance is whatever follows position 14.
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
    // A bus field of 0003 marks the device as on USB for its hardware IDs.
    device.hardware_ids = HidHardwareIds(files, path, vid, pid, name.starts_with("0003:"));
    const std::string hid_name = KeyValue(uevent, "HID_NAME");
    // The description and the manufacturer follow the class that ClassOfHid chose.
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
    // With firmware IDs "PNP: ABC0001 PNP0f13", the device is ACPI\ABC0001 with hardware IDs
    // ACPI\ABC0001 and *ABC0001, and the compatible IDs are ACPI\PNP0F13 and *PNP0F13. Without
    // firmware IDs, the standard ID is used and no compatible IDs are written.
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
