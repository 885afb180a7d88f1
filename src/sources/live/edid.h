#pragma once
// The few facts a monitor's EDID block gives the inventory.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::live {

struct EdidInfo {
  std::string manufacturer;  // three-letter PNP id, e.g. "DEL"
  std::string product;       // four hex digits, e.g. "4065"
  std::string name;          // the monitor name descriptor, may be empty
  std::string max_resolution;  // "1920,1080" from the preferred timing, may be empty
  bool dpms = false;
};

// nullopt when the bytes are not an EDID block (too short or a bad header).
std::optional<EdidInfo> ParseEdid(std::string_view bytes);

}  // namespace vantrel::live
