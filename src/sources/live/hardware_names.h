#pragma once
// Vendor and device names from the maintained hardware databases (the pci.ids
// and usb.ids files of the hwdata packages). A machine asks for a few dozen
// names, so only the vendor lines are indexed; a device is looked up in its
// vendor's block of the text.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sources/live/sysfs.h"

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
  // The vendor's line: where it starts in text_, and where its block ends.
  struct VendorBlock {
    std::size_t line = 0;
    std::size_t end = 0;
  };
  [[nodiscard]] const VendorBlock* Block(std::uint16_t vendor) const;

  std::string text_;
  std::unordered_map<std::uint16_t, VendorBlock> vendors_;
};

// Four hex digits as a number; 0 when not hexadecimal.
std::uint16_t HexId(std::string_view digits);

}  // namespace vantrel::live
