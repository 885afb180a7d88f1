#pragma once
// Maps setup class names (Display, Net, ...) to their descriptions, read from
// the driver class keys under the class root once per run.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/identification.h"
#include "registry/registry_reader.h"

namespace vantrel {

struct DeviceClassEntry {
  std::string ClassName;
  std::string ClassDescription;

  bool operator==(const DeviceClassEntry&) const = default;
};

struct DeviceClasses {
  std::vector<DeviceClassEntry> Rows;
  std::int32_t LastDeviceClass = -1;

  bool operator==(const DeviceClasses&) const = default;
};

// Rebuilds `classes` from the subkeys of ClassRoot; returns LastDeviceClass.
std::int32_t LoadDeviceClassTable(const RegistryReader& registry, const SystemFacts& facts,
                                  DeviceClasses& classes);

// The description of the first row whose class name equals `class_name`
// ignoring case; the empty text when none does.
std::string LookupClassDescription(const DeviceClasses& classes, std::string_view class_name);

}  // namespace vantrel
