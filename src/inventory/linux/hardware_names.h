#pragma once
// Vendor and device names from the maintained hardware databases (the pci.ids
// and usb.ids files of the hwdata packages), parsed once per run.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "inventory/linux/sysfs.h"

namespace vantrel::live {

class HardwareNames {
 public:
  // Reads the ids file found first among the usual places below the machine root.
  static HardwareNames LoadPci(const MachineFiles& files);
  static HardwareNames LoadUsb(const MachineFiles& files);
  // Parses ids text ("vvvv  Vendor" lines, "\tdddd  Device" lines below them).
  static HardwareNames Parse(std::string_view text);

  [[nodiscard]] std::string Vendor(std::uint16_t vendor) const;
  [[nodiscard]] std::string Device(std::uint16_t vendor, std::uint16_t device) const;

 private:
  std::unordered_map<std::uint16_t, std::string> vendors_;
  std::unordered_map<std::uint32_t, std::string> devices_;
};

// Four hex digits as a number; 0 when not hexadecimal.
std::uint16_t HexId(std::string_view digits);

}  // namespace vantrel::live
