#pragma once
// What a driver package offers, read from its INF file: for each ID of each
// model line, the driver's date, version, feature score and the Windows
// versions and architecture it is for.

#include <cstdint>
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

// Windows' feature score of an install section without a FeatureScore directive.
inline constexpr std::uint32_t kNoFeatureScore = 0xFF;

struct ModelEntry {
  std::string id;      // the ID as the file writes it
  std::string id_key;  // upper case: Windows compares IDs without regard to case
  // The device the ID names by vendor, for uploads without ID lists; all
  // empty for an ID that names none ("PCI\CC_0300", "USB\Class_03").
  DeviceKey device;
  // 0: the model line's hardware ID (its first); k + 1: its compatible ID k.
  std::uint32_t line_position = 0;
  std::uint32_t feature_score = kNoFeatureScore;
  std::string description;
  OsRequirement os;
  std::string architecture;  // "amd64", "x86", …; empty: every architecture
  std::optional<DriverDate> date;
  std::optional<DriverVersion> version;
  std::string version_text;  // as written
  // Its install section has a form decorated for NT ("Install.NT",
  // "Install.NTamd64"), which ranks an unsigned driver better.
  bool nt_install = false;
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
