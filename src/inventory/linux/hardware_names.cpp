/*
 * Maps PCI and USB vendor and device numbers to names read from an ids text file. LoadPci and
 * LoadUsb read the first ids file that exists among fixed paths and hand its bytes to Parse, which
 * fills two maps. Vendor and Device look numbers up there and return empty text for unknown ones,
 * or when no file was found.
 */
#include "inventory/linux/hardware_names.h"

#include <charconv>

namespace vantrel::live {
namespace {

HardwareNames LoadFirst(const MachineFiles& files, std::initializer_list<std::string_view> paths) {
  for (const auto path : paths) {
    if (files.Exists(path)) {
      // The ids files are a few MiB; read them whole, past the attribute limit.
      constexpr std::size_t kMaxIdsFileBytes = 64 << 20;
      return HardwareNames::Parse(files.Bytes(path, kMaxIdsFileBytes));
    }
  }
  return {};
}

bool ParseId(std::string_view text, std::uint16_t& id) {
  if (text.size() < 4) return false;
  // The first four characters must all be hex: "8086  Intel" gives 0x8086, while "C 02" fails.
  // Four hex digits cannot overflow 16 bits.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + 4, id, 16);
  return ec == std::errc{} && end == text.data() + 4;
}

std::string_view NameAfterId(std::string_view line) {
  // Callers pass only lines that ParseId accepted, so the four characters to drop are present.
  line.remove_prefix(4);
  const auto start = line.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

}  // namespace

std::uint16_t HexId(std::string_view digits) {
  std::uint16_t id = 0;
  // "0000" also gives 0, the same as bad input.
  return digits.size() == 4 && ParseId(digits, id) ? id : 0;
}

HardwareNames HardwareNames::LoadPci(const MachineFiles& files) {
  return LoadFirst(files, {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"});
}

HardwareNames HardwareNames::LoadUsb(const MachineFiles& files) {
  return LoadFirst(files, {"/usr/share/misc/usb.ids", "/usr/share/hwdata/usb.ids", "/var/lib/usbutils/usb.ids"});
}

HardwareNames HardwareNames::Parse(std::string_view text) {
  HardwareNames names;
  bool in_vendor = false;
  std::uint16_t vendor = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::uint16_t id = 0;
    if (line.front() != '\t') {
      // Sections after the vendors ("C 02  Network controller", "AT ...") are not vendors.
      in_vendor = ParseId(line, id);
      if (in_vendor) {
        vendor = id;
        names.vendors_.emplace(id, std::string(NameAfterId(line)));
      }
    } else if (in_vendor && line.size() > 1 && line[1] != '\t' && ParseId(line.substr(1), id)) {
      // The vendor fills the high 16 bits: vendor 0x8086 with device 0x1234 gives key 0x80861234.
      // emplace keeps the first name for a duplicate.
      names.devices_.emplace((std::uint32_t{vendor} << 16) | id, std::string(NameAfterId(line.substr(1))));
    }
  }
  return names;
}

std::string HardwareNames::Vendor(std::uint16_t vendor) const {
  const auto found = vendors_.find(vendor);
  return found == vendors_.end() ? std::string() : found->second;
}

std::string HardwareNames::Device(std::uint16_t vendor, std::uint16_t device) const {
  const auto found = devices_.find((std::uint32_t{vendor} << 16) | device);
  return found == devices_.end() ? std::string() : found->second;
}

}  // namespace vantrel::live
