// The live source on recordings of real machines, replayed with umockdev: every
// PCI and USB device gets the hardware ID Windows gives the same hardware. The
// expected IDs come from the recording's own attributes, by Windows' rules
// written out here, not from the mappers under test.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "real_hives.h"
#include "tools/run_program.h"

namespace vantrel {
namespace {

const std::filesystem::path kRecordings = std::filesystem::path(VANTREL_TEST_DATA) / "umockdev";

// One device of a recording: "P:" path, "A:" attributes, "L:" links, "E:" uevent, "H:" binary attributes.
struct RecordedDevice {
  std::string path;
  std::map<std::string, std::string> attributes, links, uevent, binary;
  [[nodiscard]] std::string Name() const { return path.substr(path.rfind('/') + 1); }
  [[nodiscard]] std::string Attribute(const std::string& name) const {
    const auto found = attributes.find(name);
    return found == attributes.end() ? std::string() : found->second;
  }
  [[nodiscard]] bool HasDriver() const { return links.contains("driver") || uevent.contains("DRIVER"); }
};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// "0x8086\n" -> "8086"; `width` hex digits, upper case.
std::string Hex(std::string value, std::size_t width) {
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  if (value.ends_with("\\n")) value.resize(value.size() - 2);
  if (value.starts_with("0x")) value.erase(0, 2);
  value = Upper(value);
  return value.size() >= width ? value.substr(value.size() - width) : std::string(width - value.size(), '0') + value;
}

std::vector<RecordedDevice> ParseRecording(const std::string& text) {
  std::vector<RecordedDevice> devices;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("P: ")) {
      devices.push_back({line.substr(3), {}, {}, {}, {}});
      continue;
    }
    if (devices.empty() || line.size() < 4) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(3, eq - 3);
    std::string value = line.substr(eq + 1);
    if (value.ends_with("\\n")) value.resize(value.size() - 2);
    switch (line[0]) {
      case 'A': devices.back().attributes[key] = value; break;
      case 'L': devices.back().links[key] = value; break;
      case 'E': devices.back().uevent[key] = value; break;
      case 'H': devices.back().binary[key] = value; break;
      default: break;
    }
  }
  return devices;
}

const RecordedDevice* Find(const std::vector<RecordedDevice>& devices, const std::string& path) {
  for (const auto& device : devices) {
    if (device.path == path) return &device;
  }
  return nullptr;
}

std::string PciRevision(const RecordedDevice& device) {
  if (!device.Attribute("revision").empty()) return Hex(device.Attribute("revision"), 2);
  const auto config = device.binary.find("config");  // hex text; the revision is byte 8
  return config != device.binary.end() && config->second.size() >= 18 ? Upper(config->second.substr(16, 2)) : "";
}

// The hardware IDs Windows gives the recording's bound PCI and USB devices.
std::vector<std::string> ExpectedIds(const std::vector<RecordedDevice>& devices) {
  std::vector<std::string> ids;
  std::vector<std::string> controllers_with_hub;
  for (const auto& d : devices) {
    if (!d.HasDriver()) continue;
    if (!d.Attribute("vendor").empty() && !d.Attribute("subsystem_vendor").empty()) {
      ids.push_back("PCI\\VEN_" + Hex(d.Attribute("vendor"), 4) + "&DEV_" + Hex(d.Attribute("device"), 4) + "&SUBSYS_" +
                    Hex(d.Attribute("subsystem_device"), 4) + Hex(d.Attribute("subsystem_vendor"), 4) + "&REV_" +
                    PciRevision(d));
      continue;
    }
    if (d.Attribute("idVendor").empty()) continue;
    const std::string vid = Hex(d.Attribute("idVendor"), 4);
    const std::string pid = Hex(d.Attribute("idProduct"), 4);
    const std::string rev = Hex(d.Attribute("bcdDevice"), 4);
    if (d.Name().starts_with("usb")) {
      // A root hub: named after its host controller, one per controller.
      const std::string parent_path = d.path.substr(0, d.path.rfind('/'));
      if (std::ranges::find(controllers_with_hub, parent_path) != controllers_with_hub.end()) continue;
      controllers_with_hub.push_back(parent_path);
      const RecordedDevice* controller = Find(devices, parent_path);
      if (controller != nullptr && !controller->Attribute("class").empty()) {
        const std::string prog_if = Hex(controller->Attribute("class"), 2);
        const std::string hub = prog_if == "30" ? "ROOT_HUB30" : prog_if == "20" ? "ROOT_HUB20" : "ROOT_HUB";
        ids.push_back("USB\\" + hub + "&VID" + Hex(controller->Attribute("vendor"), 4) + "&PID" +
                      Hex(controller->Attribute("device"), 4) + "&REV00" + PciRevision(*controller));
      } else {
        std::string version = d.Attribute("version");
        version.erase(0, version.find_first_not_of(' '));
        const std::string hub = version.starts_with("3") ? "ROOT_HUB30" : version.starts_with("2") ? "ROOT_HUB20" : "ROOT_HUB";
        ids.push_back("USB\\" + hub + "&VID" + vid + "&PID" + pid + "&REV" + rev);
      }
      continue;
    }
    ids.push_back("USB\\VID_" + vid + "&PID_" + pid + "&REV_" + rev);
    std::vector<const RecordedDevice*> interfaces;
    for (const auto& other : devices) {
      const std::string prefix = d.path + "/" + d.Name() + ":";
      if (other.path.starts_with(prefix) && other.path.find('/', prefix.size()) == std::string::npos) {
        interfaces.push_back(&other);
      }
    }
    const std::string cls = Hex(d.Attribute("bDeviceClass"), 2);
    const bool associated = cls == "EF" && Hex(d.Attribute("bDeviceSubClass"), 2) == "02" &&
                            Hex(d.Attribute("bDeviceProtocol"), 2) == "01";
    if ((cls == "00" || associated) && interfaces.size() > 1) {
      for (const RecordedDevice* iface : interfaces) {
        if (iface->HasDriver()) {
          ids.push_back("USB\\VID_" + vid + "&PID_" + pid + "&REV_" + rev + "&MI_" + Hex(iface->Attribute("bInterfaceNumber"), 2));
        }
      }
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

struct IdLists {
  std::vector<std::string> hardware, compatible;
};

struct Replayed {
  std::vector<std::string> ids;   // PCI and USB hardware IDs, sorted
  std::vector<std::string> keys;  // every device key below Enum
  std::vector<IdLists> lists;     // every device's, with and without a driver
};

// Every device's ID lists in a `vantrel-inventory --format json` document.
std::vector<IdLists> ListsOf(const nlohmann::json& doc) {
  std::vector<IdLists> lists;
  for (const char* group : {"devices", "devicesWithoutDriver"}) {
    for (const auto& device : doc[group]) lists.push_back({device["hardwareIds"], device["compatibleIds"]});
  }
  return lists;
}

// umockdev-run as found on the PATH; empty when it is not installed.
std::string UmockdevRun() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const auto candidate = std::filesystem::path(dirs.substr(0, colon)) / "umockdev-run";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

Replayed Replay(const std::filesystem::path& recording) {
  const auto result = test::RunProgram(UmockdevRun(), {"--device", recording.string(), "--", VANTREL_INVENTORY_BIN,
                                                        "--format", "json"},
                                       {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
  EXPECT_EQ(result.exit_code, 0) << recording << ": " << result.err;
  Replayed replayed;
  const auto doc = nlohmann::json::parse(result.out, nullptr, false);
  if (doc.is_discarded()) {
    ADD_FAILURE() << recording << ": not JSON: " << result.out.substr(0, 200);
    return replayed;
  }
  for (const auto& device : doc["devices"]) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : device["device"]) entries[entry["label"]] = entry["value"];
    replayed.keys.push_back(entries["Registry Key"]);
    const std::string& id = entries["Hardware ID"];
    if (id.starts_with("PCI\\") || id.starts_with("USB\\")) replayed.ids.push_back(id);
  }
  std::sort(replayed.ids.begin(), replayed.ids.end());
  replayed.lists = ListsOf(doc);
  return replayed;
}

bool UmockdevPresent() { return !UmockdevRun().empty(); }

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Recordings, EveryDeviceGetsWindowsHardwareId) {
  if (!UmockdevPresent()) GTEST_SKIP() << "umockdev-run is not installed (scripts/setup installs it)";
  int replayed_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kRecordings)) {
    if (entry.path().extension() != ".umockdev") continue;
    ++replayed_files;
    const auto expected = ExpectedIds(ParseRecording(FileText(entry.path())));
    const Replayed replayed = Replay(entry.path());
    EXPECT_EQ(replayed.ids, expected) << entry.path().filename();
    for (const auto& id : replayed.ids) EXPECT_FALSE(id.ends_with("REV_")) << id;
  }
  EXPECT_GE(replayed_files, 20) << "the recordings are in tests/data/umockdev";
}

// A touchpad on the PS/2 port reports absolute axes only, and its firmware
// names it: Windows lists it under that name.
TEST(Recordings, PsTwoTouchpadUnderItsFirmwareId) {
  if (!UmockdevPresent()) GTEST_SKIP() << "umockdev-run is not installed (scripts/setup installs it)";
  const Replayed replayed = Replay(kRecordings / "umockdev__synaptics-touchpad.umockdev");
  ASSERT_EQ(replayed.keys.size(), 1u);
  EXPECT_TRUE(replayed.keys[0].ends_with("Enum\\ACPI\\LEN0020\\input12")) << replayed.keys[0];
}

// A real recording with one thing changed, as the comment says; written to a
// temporary file and replayed.
struct EditedRecording {
  const char* label;
  const char* recording;
  std::function<void(std::string&)> edit;
  std::function<void(const Replayed&)> check;  // beyond the expected IDs
};

void PrintTo(const EditedRecording& edited, std::ostream* out) { *out << edited.label; }

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The block of `path` (from its "P:" line to the blank line after it).
std::string Block(const std::string& text, const std::string& path) {
  const auto start = text.find("P: " + path + "\n");
  if (start == std::string::npos) return {};
  const auto end = text.find("\n\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start + 2);
}

// A copied device must not claim the original's /dev node.
void DropDeviceNode(std::string& block) {
  std::string kept;
  std::istringstream lines(block);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("N: ") && !line.starts_with("S: ") && !line.starts_with("E: DEVNAME=")) kept += line + "\n";
  }
  block = kept + "\n";
}

int KeysEndingWith(const Replayed& replayed, const std::string& instance) {
  return static_cast<int>(std::ranges::count_if(replayed.keys, [&](const std::string& key) { return key.ends_with(instance); }));
}

class EditedRecordings : public testing::TestWithParam<EditedRecording> {};

TEST_P(EditedRecordings, GetWindowsIdsAndLoseNoDevice) {
  if (!UmockdevPresent()) GTEST_SKIP() << "umockdev-run is not installed (scripts/setup installs it)";
  std::string text = FileText(kRecordings / GetParam().recording);
  GetParam().edit(text);
  test::TempDir dir;
  const auto file = dir.Path() / "edited.umockdev";
  std::ofstream(file, std::ios::binary) << text;
  const Replayed replayed = Replay(file);
  EXPECT_EQ(replayed.ids, ExpectedIds(ParseRecording(text)));
  if (GetParam().check) GetParam().check(replayed);
}

const std::string kKbdHub = "/devices/pci0000:00/0000:00:1a.0/usb1";
const std::string kKeyboard = "/devices/pci0000:00/0000:00:1a.0/usb1/1-1/1-1.5/1-1.5.4/1-1.5.4.2";
const std::string kXhci = "/devices/pci0000:00/0000:00:14.0";

INSTANTIATE_TEST_SUITE_P(
    Faults, EditedRecordings,
    testing::Values(
        // An xHCI controller's USB 3 half: a second root bus (a copy of usb1 as
        // usb2, version " 3.10") under the same controller; Windows shows one root hub.
        EditedRecording{"xhci_with_two_root_buses", "libfprint__aes2501.umockdev",
                        [](std::string& text) {
                          std::string usb2 = Block(text, kXhci + "/usb1");
                          ASSERT_FALSE(usb2.empty());
                          Replace(usb2, kXhci + "/usb1\n", kXhci + "/usb2\n");
                          Replace(usb2, "A: version= 2.00", "A: version= 3.10");
                          DropDeviceNode(usb2);
                          text += "\n" + usb2;
                        },
                        [](const Replayed& replayed) {
                          EXPECT_EQ(std::ranges::count_if(replayed.ids, [](const std::string& id) {
                                      return id.starts_with("USB\\ROOT_HUB30&VID8086&PIDA36D&REV0010");
                                    }),
                                    1);
                        }},
        // A controller that is not on PCI: its "class" attribute removed, and the
        // root bus's version " 3.00" (with sysfs's leading blank).
        EditedRecording{"root_hub_off_pci", "umockdev__usbkbd.umockdev",
                        [](std::string& text) {
                          std::string controller = Block(text, "/devices/pci0000:00/0000:00:1a.0");
                          std::string edited = controller;
                          Replace(edited, "A: class=0x0c0320\n", "");
                          Replace(text, controller, edited);
                          std::string hub = Block(text, kKbdHub);
                          edited = hub;
                          Replace(edited, "A: version= 2.00", "A: version= 3.00");
                          Replace(text, hub, edited);
                        },
                        [](const Replayed& replayed) {
                          EXPECT_NE(std::ranges::find(replayed.ids, "USB\\ROOT_HUB30&VID1D6B&PID0002&REV0310"),
                                    replayed.ids.end());
                        }},
        // The keyboard declared as an interface-association device (class EF/02/01)
        // with a second interface (a copy of its first, as number 01).
        EditedRecording{"interface_association", "umockdev__usbkbd.umockdev",
                        [](std::string& text) {
                          std::string keyboard = Block(text, kKeyboard);
                          std::string edited = keyboard;
                          Replace(edited, "A: bDeviceClass=00", "A: bDeviceClass=ef");
                          Replace(edited, "A: bDeviceSubClass=00", "A: bDeviceSubClass=02");
                          Replace(edited, "A: bDeviceProtocol=00", "A: bDeviceProtocol=01");
                          Replace(text, keyboard, edited);
                          std::string second = Block(text, kKeyboard + "/1-1.5.4.2:1.0");
                          ASSERT_FALSE(second.empty());
                          Replace(second, "1-1.5.4.2:1.0\n", "1-1.5.4.2:1.1\n");
                          Replace(second, "A: bInterfaceNumber=00", "A: bInterfaceNumber=01");
                          DropDeviceNode(second);
                          text += "\n" + second;
                        },
                        [](const Replayed& replayed) {
                          EXPECT_NE(std::ranges::find(replayed.ids, "USB\\VID_05F3&PID_0007&REV_0320&MI_01"),
                                    replayed.ids.end());
                        }},
        // Two devices with the same IDs and serial number: the dock's hub made
        // a second phone (idVendor, idProduct and serial of the phone).
        EditedRecording{"duplicate_serial_numbers", "umockdev__sony-xperia-mini-pro.umockdev",
                        [](std::string& text) {
                          const std::string hub_path = "/devices/pci0000:00/0000:00:1a.0/usb1/1-1/1-1.5";
                          std::string hub = Block(text, hub_path);
                          std::string edited = hub;
                          Replace(edited, "A: idVendor=17ef", "A: idVendor=0fce");
                          Replace(edited, "A: idProduct=1005", "A: idProduct=0166");
                          edited.insert(edited.size() - 1, "A: serial=0123456789ABCDEF\n");
                          Replace(text, hub, edited);
                        },
                        [](const Replayed& replayed) {
                          EXPECT_EQ(KeysEndingWith(replayed, "\\0123456789ABCDEF"), 0) << "not unique: not an instance ID";
                          EXPECT_EQ(std::ranges::count_if(replayed.keys, [](const std::string& key) {
                                      return key.find("VID_0FCE&PID_0166\\") != std::string::npos;
                                    }),
                                    2);
                        }},
        // A serial number holding a backslash, a control character and a byte
        // above 0x7F: the instance ID is the port's.
        EditedRecording{"unusable_serial_number", "umockdev__sony-xperia-mini-pro.umockdev",
                        [](std::string& text) {
                          Replace(text, "A: serial=0123456789ABCDEF", "A: serial=01\\\\23\\x01\xc3\xa9");
                        },
                        [](const Replayed& replayed) {
                          const auto phone = std::ranges::find_if(replayed.keys, [](const std::string& key) {
                            return key.find("VID_0FCE&PID_0166\\") != std::string::npos;
                          });
                          ASSERT_NE(phone, replayed.keys.end());
                          EXPECT_TRUE(phone->ends_with("VID_0FCE&PID_0166\\1-1.5.2.4")) << *phone;
                        }},
        // A kernel without the revision attribute: it comes from byte 8 of config.
        EditedRecording{"pci_without_revision", "libfprint__aes2501.umockdev",
                        [](std::string& text) { Replace(text, "A: revision=0x10\\n\n", ""); },
                        [](const Replayed& replayed) {
                          EXPECT_NE(std::ranges::find(replayed.ids, "PCI\\VEN_8086&DEV_A36D&SUBSYS_312A17AA&REV_10"),
                                    replayed.ids.end());
                        }}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// An ID with its numbers as "#": "PCI\VEN_8086&DEV_10D3&REV_00" -> "PCI\VEN_#&DEV_#&REV_#".
// A number is a hex run after "_" or ":" that ends the ID or a part of it;
// the kind of a system-supplied HID ID is a word: "HID_DEVICE_SYSTEM_*".
std::string Shape(const std::string& id) {
  if (id.starts_with("HID_DEVICE_SYSTEM_")) return "HID_DEVICE_SYSTEM_*";
  std::string shape;
  for (std::size_t i = 0; i < id.size();) {
    shape += id[i];
    if (id[i] != '_' && id[i] != ':') {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < id.size() && std::isxdigit(static_cast<unsigned char>(id[end])) != 0) ++end;
    const bool number = end > i + 1 && (end == id.size() || id[end] == '&' || id[end] == '_');
    if (number) shape += '#';
    i = number ? end : i + 1;
  }
  return shape;
}

std::string Shape(const IdLists& lists) {
  std::string shape;
  for (const auto& id : lists.hardware) shape += Shape(id) + " ";
  shape += "| ";
  for (const auto& id : lists.compatible) shape += Shape(id) + " ";
  return shape;
}

// The kinds of device whose lists Windows builds by fixed rules; empty for others.
std::string KindOf(const IdLists& lists) {
  if (lists.hardware.empty()) return {};
  const std::string& first = lists.hardware.front();
  const bool composite = std::ranges::find(lists.compatible, "USB\\COMPOSITE") != lists.compatible.end();
  if (first.starts_with("PCI\\")) return "PCI function";
  if (first.starts_with("USB\\VID_") && composite) return "composite USB device";
  if (first.starts_with("USB\\VID_") && first.find("&MI_") != std::string::npos) return "USB interface";
  if (first.starts_with("USB\\VID_")) return "USB device";
  if (first.starts_with("HID\\VID_") && first.find("&MI_") != std::string::npos) return "HID collection of an interface";
  return {};
}

// The shapes each kind of device has on the real Windows machine of the hive.
std::map<std::string, std::set<std::string>> HiveShapes() {
  const auto result = test::RunProgram(VANTREL_INVENTORY_BIN,
                                       {"--system-hive", test::RealHives::Get().system.string(), "--format", "json"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::map<std::string, std::set<std::string>> shapes;
  for (const IdLists& lists : ListsOf(nlohmann::json::parse(result.out))) {
    if (const std::string kind = KindOf(lists); !kind.empty()) shapes[kind].insert(Shape(lists));
  }
  return shapes;
}

// The keyboard of usbkbd as the composite device it is: its second interface
// (a copy of the first, as number 01) and, below the first, the HID collection
// the kernel makes of it, with the keyboard's report descriptor.
std::string CompositeKeyboardWithHid() {
  std::string text = FileText(kRecordings / "umockdev__usbkbd.umockdev");
  std::string second = Block(text, kKeyboard + "/1-1.5.4.2:1.0");
  Replace(second, "1-1.5.4.2:1.0\n", "1-1.5.4.2:1.1\n");
  Replace(second, "A: bInterfaceNumber=00", "A: bInterfaceNumber=01");
  DropDeviceNode(second);
  text += "\n" + second;
  text += "\nP: " + kKeyboard + "/1-1.5.4.2:1.0/0003:05F3:0007.0001\n"
          "E: DRIVER=hid-generic\nE: HID_ID=0003:000005F3:00000007\nE: HID_NAME=USB Keyboard\nE: SUBSYSTEM=hid\n"
          "L: driver=../../../../../../../../../../bus/hid/drivers/hid-generic\n"
          "H: report_descriptor=05010906A101050719E029E71500250175019508810295017508810305081901290591029501"
          "7503910395067508150025650507190029658100C0\n\n";
  return text;
}

// Each kind of device gets lists of the shapes a real Windows machine gives
// the same kind: PCI functions from every recording, and a composite USB
// keyboard with its interfaces and its HID collection.
TEST(Recordings, IdListsHaveTheShapesWindowsGives) {
  if (!UmockdevPresent()) GTEST_SKIP() << "umockdev-run is not installed (scripts/setup installs it)";
  const auto hive = HiveShapes();
  for (const char* kind : {"PCI function", "USB device", "composite USB device", "USB interface",
                           "HID collection of an interface"}) {
    ASSERT_TRUE(hive.contains(kind)) << "the hive has no " << kind;
  }
  test::TempDir dir;
  std::ofstream(dir.Path() / "keyboard.umockdev", std::ios::binary) << CompositeKeyboardWithHid();
  std::map<std::string, int> checked;
  for (const auto& recording : {kRecordings / "libfprint__aes2501.umockdev", kRecordings / "local__vm-sysfs.umockdev",
                                dir.Path() / "keyboard.umockdev"}) {
    for (const IdLists& lists : Replay(recording).lists) {
      const std::string kind = KindOf(lists);
      if (kind.empty()) continue;
      ++checked[kind];
      EXPECT_TRUE(hive.at(kind).contains(Shape(lists))) << recording.filename() << ", " << kind << ": " << Shape(lists);
    }
  }
  for (const auto& [kind, shapes] : hive) EXPECT_GT(checked[kind], 0) << kind;
}

}  // namespace
}  // namespace vantrel
