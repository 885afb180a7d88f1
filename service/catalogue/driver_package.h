#pragma once
// What a driver package offers, read from its INF file: for each device it
// serves (by bus, vendor and product), the driver's date, version and the OS
// versions it is for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/driver_version.h"
#include "catalogue/inf_document.h"

namespace vantrel::catalogue {

// A PCI, USB or HID device as the upload names it: bus and four-digit codes, upper case.
struct DeviceKey {
  std::string bus, vendor, product;
  // IDs compare without regard to letter case, as Windows compares them.
  static DeviceKey Of(std::string_view bus, std::string_view vendor, std::string_view product);
  auto operator<=>(const DeviceKey&) const = default;
};

// The key of an ID that begins "PCI\VEN_v&DEV_d", "USB\VID_v&PID_p" or
// "HID\VID_v&PID_p" (any letter case); nullopt for any other ID.
std::optional<DeviceKey> DeviceKeyOf(std::string_view id);

struct ModelEntry {
  DeviceKey device;
  std::string hardware_id;  // the ID as the file writes it
  // The model line's first ID, its hardware ID; later ones are compatible IDs,
  // a generic fallback that Windows ranks below any hardware-ID match.
  bool by_hardware_id = true;
  std::string description;
  OsRequirement os;
  std::string architecture;  // "amd64", "x86", …; empty: every architecture
  std::optional<DriverDate> date;
  std::optional<DriverVersion> version;
  std::string version_text;  // as written
};

struct DriverPackage {
  std::string provider;
  std::string class_name;
  std::vector<ModelEntry> entries;
};

// The models of every manufacturer, in every decorated model section the file
// has; a DriverVer in an install section overrides [Version]'s.
DriverPackage ReadDriverPackage(const InfDocument& inf);

}  // namespace vantrel::catalogue
