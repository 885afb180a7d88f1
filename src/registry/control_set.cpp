/*
 * Turns the "Current" value of SYSTEM\Select into the name of the control set key.
 */
#include "registry/control_set.h"

#include <cstdio>

#include "registry/registry_provider.h"

namespace vantrel {

std::optional<std::string> ControlSetName(std::uint32_t type, std::string_view data) {
  if (type != kRegDword || data.size() < 4) return std::nullopt;
  std::uint32_t number = 0;
  // The first four bytes are read little-endian, so 01 00 00 00 gives 1 and "ControlSet001".
  for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
  char name[32];
  std::snprintf(name, sizeof(name), "ControlSet%03u", number);
  return std::string(name);
}

}  // namespace vantrel
