#include "catalogue/driver_package.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

struct DriverVer {
  std::optional<DriverDate> date;
  std::optional<DriverVersion> version;
  std::string version_text;
};

DriverVer ParseDriverVer(std::string_view value) {
  DriverVer ver;
  const auto comma = value.find(',');
  ver.date = ParseInfDate(value.substr(0, comma));
  if (comma != std::string_view::npos) {
    std::string_view text = value.substr(comma + 1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    ver.version = ParseDriverVersion(text);
    if (ver.version) ver.version_text = std::string(text);
  }
  return ver;
}

// The install section's own DriverVer, where it or one of its decorated forms
// has one. `section_names` are sorted, so the decorated forms follow the base name.
std::optional<DriverVer> InstallDriverVer(const InfDocument& inf, const std::string& install,
                                          const std::vector<std::string>& section_names) {
  const std::string base = AsciiLower(install);
  for (auto name = std::lower_bound(section_names.begin(), section_names.end(), base);
       name != section_names.end() && name->starts_with(base); ++name) {
    if (*name != base && !name->starts_with(base + ".")) continue;
    if (const std::string value = inf.Value(*name, "DriverVer"); !value.empty()) return ParseDriverVer(value);
  }
  return std::nullopt;
}

}  // namespace

DeviceKey DeviceKey::Of(std::string_view bus, std::string_view vendor, std::string_view product) {
  return {AsciiUpper(bus), AsciiUpper(vendor), AsciiUpper(product)};
}

std::optional<DeviceKey> DeviceKeyOf(std::string_view id) {
  const std::string upper = AsciiUpper(id.substr(0, 21));  // for the prefix; the key is upper-cased as any
  const auto key = [&](std::string_view bus, std::string_view first, std::string_view second) -> std::optional<DeviceKey> {
    // "PCI\VEN_" + 4 + "&DEV_" + 4 = 21 characters.
    if (upper.size() < 21 || !upper.starts_with(std::string(bus) + "\\" + std::string(first)) ||
        upper.substr(12, 5) != "&" + std::string(second)) {
      return std::nullopt;
    }
    return DeviceKey::Of(bus, upper.substr(8, 4), upper.substr(17, 4));
  };
  if (auto pci = key("PCI", "VEN_", "DEV_")) return pci;
  if (auto usb = key("USB", "VID_", "PID_")) return usb;
  return key("HID", "VID_", "PID_");
}

DriverPackage ReadDriverPackage(const InfDocument& inf) {
  DriverPackage package;
  package.provider = inf.Value("Version", "Provider");
  package.class_name = inf.Value("Version", "Class");
  const DriverVer version_section = ParseDriverVer(inf.Value("Version", "DriverVer"));
  const auto* manufacturers = inf.Section("Manufacturer");
  if (manufacturers == nullptr) return package;  // not a device driver: no models
  const std::vector<std::string> section_names = inf.SectionNames();
  std::map<std::string, DriverVer> install_versions;  // by install section, looked up once each
  // A device listed again (in each architecture's section, say) with the same
  // requirement and driver is one entry, a hardware-ID match if any listing is.
  std::map<std::tuple<DeviceKey, OsRequirement, std::string, std::string>, std::size_t> listed;

  for (const InfEntry& manufacturer : *manufacturers) {
    if (manufacturer.fields.empty()) continue;
    const std::string models = inf.Substitute(manufacturer.fields.front());
    // The undecorated section, and one per decoration the entry names.
    std::vector<std::pair<std::string, OsRequirement>> sections{{models, {}}};
    for (std::size_t i = 1; i < manufacturer.fields.size(); ++i) {
      const std::string decoration = inf.Substitute(manufacturer.fields[i]);
      if (const auto os = ParseDecoration(decoration)) sections.emplace_back(models + "." + decoration, *os);
    }
    for (const auto& [name, os] : sections) {
      const auto* lines = inf.Section(name);
      if (lines == nullptr) continue;
      for (const InfEntry& line : *lines) {
        if (!line.key || line.fields.size() < 2) continue;
        const std::string install = inf.Substitute(line.fields[0]);
        auto known = install_versions.find(install);
        if (known == install_versions.end()) {
          known = install_versions
                      .emplace(install, InstallDriverVer(inf, install, section_names).value_or(version_section))
                      .first;
        }
        const DriverVer& ver = known->second;
        const std::string description = inf.Substitute(*line.key);
        const std::string date = ver.date ? ver.date->Iso() : std::string();
        for (std::size_t i = 1; i < line.fields.size(); ++i) {
          const std::string id = inf.Substitute(line.fields[i]);
          const auto device = DeviceKeyOf(id);
          if (!device) continue;
          const bool by_hardware_id = i == 1;
          const auto [at, fresh] = listed.emplace(std::make_tuple(*device, os, date, ver.version_text), package.entries.size());
          if (!fresh) {
            package.entries[at->second].by_hardware_id |= by_hardware_id;
            continue;
          }
          package.entries.push_back(
              {*device, id, by_hardware_id, description, os, ver.date, ver.version, ver.version_text});
        }
      }
    }
  }
  return package;
}

}  // namespace vantrel::catalogue
