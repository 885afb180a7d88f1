/*
 * Holds a fixed table of Windows setup classes and maps Linux device identifiers onto its entries.
 * AllWindowsClasses exposes the table, and ClassByName looks an entry up by name, falling back to
 * the "Unknown" entry. ClassOfPci and ClassOfUsb pick a class name from a PCI class code or from
 * USB class bytes, and resolve it through ClassByName. Every result is therefore a reference into
 * the static table and stays valid for the life of the program.
 */
#include "sources/live/windows_classes.h"

#include <algorithm>
#include <array>

namespace vantrel::live {
namespace {

// Lookup is a linear search, so the order of entries does not matter. The "Unknown" entry must
// stay in the table, because ClassByName falls back to it by calling itself and would otherwise
// recurse without end.
constexpr std::array<WindowsClass, 24> kClasses = {{
    {"1394", "{6bdd1fc1-810f-11d0-bec7-08002be2092f}", "IEEE 1394 host controllers"},
    {"Bluetooth", "{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}", "Bluetooth Radios"},
    {"CDROM", "{4d36e965-e325-11ce-bfc1-08002be10318}", "DVD/CD-ROM drives"},
    {"DiskDrive", "{4d36e967-e325-11ce-bfc1-08002be10318}", "Disk drives"},
    {"Display", "{4d36e968-e325-11ce-bfc1-08002be10318}", "Display adapters"},
    {"hdc", "{4d36e96a-e325-11ce-bfc1-08002be10318}", "IDE ATA/ATAPI controllers"},
    {"HIDClass", "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}", "Human Interface Devices"},
    {"Image", "{6bdd1fc6-810f-11d0-bec7-08002be2092f}", "Imaging devices"},
    {"Keyboard", "{4d36e96b-e325-11ce-bfc1-08002be10318}", "Keyboards"},
    {"MEDIA", "{4d36e96c-e325-11ce-bfc1-08002be10318}", "Sound, video and game controllers"},
    {"Modem", "{4d36e96d-e325-11ce-bfc1-08002be10318}", "Modems"},
    {"Monitor", "{4d36e96e-e325-11ce-bfc1-08002be10318}", "Monitors"},
    {"Mouse", "{4d36e96f-e325-11ce-bfc1-08002be10318}", "Mice and other pointing devices"},
    {"Net", "{4d36e972-e325-11ce-bfc1-08002be10318}", "Network adapters"},
    {"Ports", "{4d36e978-e325-11ce-bfc1-08002be10318}", "Ports (COM & LPT)"},
    {"Printer", "{4d36e979-e325-11ce-bfc1-08002be10318}", "Printers"},
    {"Processor", "{50127dc3-0f36-415e-a6cc-4cb3be910b65}", "Processors"},
    {"SCSIAdapter", "{4d36e97b-e325-11ce-bfc1-08002be10318}", "Storage controllers"},
    {"SDHost", "{a0a588a4-c46f-4b37-b7ea-c82fe89870c6}", "SD host adapters"},
    {"SmartCardReader", "{50dd5230-ba8a-11d1-bf5d-0000f805f530}", "Smart card readers"},
    {"System", "{4d36e97d-e325-11ce-bfc1-08002be10318}", "System devices"},
    {"Unknown", "{4d36e97e-e325-11ce-bfc1-08002be10318}", "Other devices"},
    {"USB", "{36fc9e60-c465-11cf-8056-444553540000}", "Universal Serial Bus controllers"},
    {"Volume", "{71a27cdd-812a-11d0-bec7-08002be2092f}", "Storage volumes"},
}};

}  // namespace

// The span views static storage, so callers may keep it for as long as they like.
std::span<const WindowsClass> AllWindowsClasses() { return kClasses; }

const WindowsClass& ClassByName(std::string_view name) {
  // The projection compares only the name field with string_view equality, so matching is
  // case-sensitive: "usb" does not find "USB".
  const auto found = std::ranges::find(kClasses, name, &WindowsClass::name);
  // An unlisted name resolves to the "Unknown" entry. This recursion ends after one step because
  // that name is listed.
  return found != kClasses.end() ? *found : ClassByName("Unknown");
}

const WindowsClass& ClassOfPci(std::uint32_t class_code) {
  // Only the top two bytes of the code are used, and the programming interface byte is ignored.
  // For example, 0x010601 gives base 0x01 and sub 0x06, which selects "hdc"; 0x0C0330 gives base
  // 0x0C and sub 0x03, which selects "USB".
  const unsigned base = (class_code >> 16) & 0xFF;
  const unsigned sub = (class_code >> 8) & 0xFF;
  switch (base) {
    case 0x00: return ClassByName(sub == 0x01 ? "Display" : "Unknown");
    // Subclasses 0x01, 0x05 and 0x06 map to "hdc". Any other subclass of base 0x01, such as 0x08
    // from 0x010802, maps to "SCSIAdapter".
    case 0x01: return ClassByName(sub == 0x01 || sub == 0x05 || sub == 0x06 ? "hdc" : "SCSIAdapter");
    case 0x02: return ClassByName("Net");
    case 0x03: return ClassByName("Display");
    case 0x04: return ClassByName("MEDIA");
    case 0x07: return ClassByName(sub == 0x03 ? "Modem" : "Ports");
    case 0x09: return ClassByName(sub == 0x00 ? "Keyboard" : sub == 0x02 ? "Mouse" : "HIDClass");
    case 0x0B: return ClassByName("Processor");
    case 0x0C:
      if (sub == 0x00) return ClassByName("1394");
      if (sub == 0x03) return ClassByName("USB");
      return ClassByName("System");
    case 0x0D: return ClassByName(sub == 0x11 ? "Bluetooth" : "Net");
    case 0x08: return ClassByName(sub == 0x05 ? "SDHost" : "System");
    // Base 0xFF is the only base that maps to "Unknown" by itself; any base not listed falls to
    // "System" below.
    case 0xFF: return ClassByName("Unknown");
    default: return ClassByName("System");
  }
}

// `protocol` is consulted only for class 0xE0, where subclass 0x01 together with protocol 0x01
// selects "Bluetooth".
const WindowsClass& ClassOfUsb(std::uint8_t usb_class, std::uint8_t subclass, std::uint8_t protocol) {
  switch (usb_class) {
    case 0x01: return ClassByName("MEDIA");
    case 0x02: return ClassByName(subclass == 0x02 ? "Ports" : "Net");
    case 0x03: return ClassByName("HIDClass");
    case 0x06: case 0x0E: return ClassByName("Image");
    case 0x07: return ClassByName("Printer");
    case 0x0B: return ClassByName("SmartCardReader");
    case 0xE0: return ClassByName(subclass == 0x01 && protocol == 0x01 ? "Bluetooth" : "Net");
    default: return ClassByName("USB");  // hubs, mass storage, composite and vendor devices
  }
}

}  // namespace vantrel::live
