/*
 * Fills SystemFacts from the registry in steps whose order matters. DetectPlatform sets
 * PlatformKind, and ReadSystemFacts and SelectEnumerationRoots both branch on it. Both treat
 * anything but "NT" as 9x, so an unset kind reads the 9x keys. ReadSystemFacts pulls OS, BIOS and
 * processor values from fixed keys and leaves a fact empty where its value is missing.
 */
#include "inventory/identification.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace vantrel {
namespace {

constexpr std::string_view kNtOsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kWindowsOsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr std::string_view kSystemKey = "HARDWARE\\Description\\System";
constexpr std::string_view kProcessorKey = "HARDWARE\\Description\\System\\CentralProcessor\\0";
constexpr std::string_view kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string DecimalText(std::optional<std::uint32_t> number) {
  // A missing DWORD gives empty text, not "0".
  return number ? std::to_string(*number) : std::string();
}

}  // namespace

std::string DetectPlatform(const RegistryReader& registry, SystemFacts& facts) {
  // Only a non-empty VersionNumber under the 9x version key marks 9x; a missing key or value
  // counts as NT.
  const bool is_9x =
      !registry.ReadRegistryValue("Software\\Microsoft\\Windows\\CurrentVersion", "VersionNumber")
           .empty();
  facts.PlatformKind = is_9x ? "9x" : "NT";
  return facts.PlatformKind;
}

std::string HexDigitsToDecimal(std::string_view hex) {
  // Registry numbers are at most 32 bits wide; wider digit runs read unsigned 64-bit.
  std::uint64_t number = 0;
  // Base 16 takes no "0x" prefix, so "0x1F" stops after the "0" and is rejected; "BB8" gives
  // "3000".
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), number, 16);
  // Empty input, digits past 64 bits (result_out_of_range) and trailing non-hex characters all
  // give empty text.
  if (hex.empty() || error != std::errc{} || end != hex.data() + hex.size()) return {};
  return std::to_string(number);
}

void ReadSystemFacts(const RegistryReader& registry, SystemFacts& facts) {
  const bool nt = facts.PlatformKind == "NT";
  const std::string_view os_key = nt ? kNtOsKey : kWindowsOsKey;
  auto os = [&](std::string_view name) { return registry.ReadRegistryValue(os_key, name); };
  auto system = [&](std::string_view name) { return registry.ReadRegistryValue(kSystemKey, name); };
  auto cpu = [&](std::string_view name) { return registry.ReadRegistryValue(kProcessorKey, name); };

  facts.OsProductName = os("ProductName");
  // The fallback applies on both platforms, so a 9x system without ProductName is named as NT.
  if (facts.OsProductName.empty()) facts.OsProductName = "Microsoft Windows NT";
  if (nt) {
    facts.OsVersion = os("CurrentVersion");
    facts.OsBuild = os("CurrentBuildNumber");
    facts.OsMajorVersion = DecimalText(registry.ReadRegistryDword(os_key, "CurrentMajorVersionNumber"));
    facts.OsMinorVersion = DecimalText(registry.ReadRegistryDword(os_key, "CurrentMinorVersionNumber"));
    facts.ProcessorArchitecture = registry.ReadRegistryValue(kEnvironmentKey, "PROCESSOR_ARCHITECTURE");
  } else {
    // On 9x the version comes from VersionNumber and no build number is read, so OsBuild keeps
    // whatever it held.
    facts.OsVersion = os("VersionNumber");
  }
  facts.OsServicePack = os("CSDVersion");
  facts.OsProductId = os("ProductID");
  facts.OsRegisteredOwner = os("RegisteredOwner");
  facts.OsRegisteredOrganization = os("RegisteredOrganization");

  facts.SystemIdentifier = system("Identifier");
  facts.SystemBiosDate = system("SystemBiosDate");
  facts.SystemBiosVersion = system("SystemBiosVersion");
  facts.VideoBiosDate = system("VideoBiosDate");
  facts.VideoBiosVersion = system("VideoBiosVersion");

  facts.CpuName = cpu("ProcessorNameString");
  facts.CpuVendor = cpu("VendorIdentifier");
  facts.CpuIdentifier = cpu("Identifier");
  // The ~Mhz text is taken as hex digits and turned into decimal; text that is not pure hex leaves
  // CpuMhz empty.
  facts.CpuMhz = HexDigitsToDecimal(cpu("~Mhz"));
}

void SelectEnumerationRoots(SystemFacts& facts) {
  if (facts.PlatformKind == "NT") {
    facts.EnumRoot = "SYSTEM\\CurrentControlSet\\Enum";
    facts.ClassRoot = "SYSTEM\\CurrentControlSet\\Control\\Class";
  } else {
    facts.EnumRoot = "Enum";
    facts.ClassRoot = "SYSTEM\\CurrentControlSet\\Services\\Class";
  }
}

}  // namespace vantrel
