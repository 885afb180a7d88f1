#pragma once
// Identifies the machine at the start of every inventory run: platform kind,
// operating system, BIOS and processor facts, and the two registry roots.

#include <string>

#include "registry/registry_reader.h"

namespace vantrel {

struct SystemFacts {
  std::string ComputerName;
  std::string PlatformKind;  // "NT" or "9x"
  std::string OsProductName;
  std::string OsVersion;
  std::string OsBuild;
  // Windows 10 and later keep CurrentVersion at 6.3 and give their own numbers
  // here; empty where the registry has none.
  std::string OsMajorVersion;
  std::string OsMinorVersion;
  std::string ProcessorArchitecture;  // "AMD64", "x86", "ARM64"
  std::string OsServicePack;
  std::string OsProductId;
  std::string OsRegisteredOwner;
  std::string OsRegisteredOrganization;
  std::string SystemIdentifier;
  std::string SystemBiosDate;
  std::string SystemBiosVersion;
  std::string VideoBiosDate;
  std::string VideoBiosVersion;
  std::string CpuName;
  std::string CpuVendor;
  std::string CpuIdentifier;
  std::string CpuMhz;
  std::string EnumRoot;
  std::string ClassRoot;

  bool operator==(const SystemFacts&) const = default;
};

inline constexpr std::string_view kWindows95ProductName = "Microsoft Windows 95";

// Decides "NT" or "9x" by the presence of a 9x version number; stores and returns it.
std::string DetectPlatform(const RegistryReader& registry, SystemFacts& facts);

// Sets every fact from OsProductName to CpuMhz. OsBuild is left alone on 9x.
void ReadSystemFacts(const RegistryReader& registry, SystemFacts& facts);

// Sets EnumRoot and ClassRoot by the platform kind.
void SelectEnumerationRoots(SystemFacts& facts);

// The hex digits of a numeric value as decimal text; empty for empty or
// non-hexadecimal input.
std::string HexDigitsToDecimal(std::string_view hex);

}  // namespace vantrel
