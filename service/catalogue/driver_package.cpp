#include "catalogue/driver_package.h"

#include <algorithm>
#include <charconv>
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

// A directive of the install section, where it or one of its decorated forms
// has it. `section_names` are sorted, so the decorated forms follow the base name.
std::string InstallValue(const InfDocument& inf, const std::string& install, std::string_view key,
                         const std::vector<std::string>& section_names) {
  const std::string base = AsciiLower(install);
  for (auto name = std::lower_bound(section_names.begin(), section_names.end(), base);
       name != section_names.end() && name->starts_with(base); ++name) {
    if (*name != base && !name->starts_with(base + ".")) continue;
    if (std::string value = inf.Value(*name, key); !value.empty()) return value;
  }
  return {};
}

// "FeatureScore=F9" or "=0xF9": one byte, hexadecimal with or without its prefix.
std::uint32_t ParseFeatureScore(std::string_view text) {
  std::uint32_t score = 0;
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), score, 16);
  return text.empty() || error != std::errc{} || end != text.data() + text.size() || score > 0xFF ? kNoFeatureScore
                                                                                                   : score;
}

// What a model line takes from its install section.
struct InstallFacts {
  DriverVer ver;
  std::uint32_t feature_score = kNoFeatureScore;
  bool nt_decorated = false;
};

// Whether the install section has a form decorated for NT. `section_names` are sorted.
bool HasNtForm(const std::string& install, const std::vector<std::string>& section_names) {
  const std::string nt = AsciiLower(install) + ".nt";
  const auto name = std::lower_bound(section_names.begin(), section_names.end(), nt);
  return name != section_names.end() && name->starts_with(nt);
}

// Reads the model sections of one INF file into its package.
class ModelReader {
 public:
  ModelReader(const InfDocument& inf, DriverPackage& package)
      : inf_(inf),
        package_(package),
        section_names_(inf.SectionNames()),
        version_section_(ParseDriverVer(inf.Value("Version", "DriverVer"))) {}

  void ReadManufacturer(const InfEntry& manufacturer) {
    for (const ModelSection& section : ModelSections(manufacturer)) {
      const auto* lines = inf_.Section(section.name);
      if (lines == nullptr) continue;
      for (const InfEntry& line : *lines) ReadModelLine(line, section);
    }
  }

 private:
  struct ModelSection {
    std::string name;
    OsRequirement os;
    std::string architecture;
  };

  // The undecorated models section, and one per decoration the entry names.
  std::vector<ModelSection> ModelSections(const InfEntry& manufacturer) const {
    if (manufacturer.fields.empty()) return {};
    const std::string models = inf_.Substitute(manufacturer.fields.front());
    std::vector<ModelSection> sections{{models, {}, {}}};
    for (std::size_t i = 1; i < manufacturer.fields.size(); ++i) {
      const std::string decoration = inf_.Substitute(manufacturer.fields[i]);
      if (const auto os = ParseDecoration(decoration)) {
        sections.push_back({models + "." + decoration, *os, DecorationArchitecture(decoration)});
      }
    }
    return sections;
  }

  // "description = install section, hardware ID, compatible ID, …"
  void ReadModelLine(const InfEntry& line, const ModelSection& section) {
    if (!line.key || line.fields.size() < 2) return;
    const InstallFacts& install = FactsOf(inf_.Substitute(line.fields[0]));
    const std::string description = inf_.Substitute(*line.key);
    for (std::size_t i = 1; i < line.fields.size(); ++i) {
      std::string id = inf_.Substitute(line.fields[i]);
      if (id.empty()) continue;
      std::string id_key = AsciiUpper(id);
      const DeviceKey device = DeviceKeyOf(id).value_or(DeviceKey{});
      Add({std::move(id), std::move(id_key), device, static_cast<std::uint32_t>(i - 1), install.feature_score,
           description, section.os, section.architecture, install.ver.date, install.ver.version,
           install.ver.version_text, install.nt_decorated});
    }
  }

  // The install section's DriverVer (else [Version]'s) and FeatureScore; each section looked up once.
  const InstallFacts& FactsOf(const std::string& install) {
    auto known = install_facts_.find(install);
    if (known == install_facts_.end()) {
      const std::string ver = InstallValue(inf_, install, "DriverVer", section_names_);
      const std::string score = InstallValue(inf_, install, "FeatureScore", section_names_);
      known = install_facts_
                  .emplace(install, InstallFacts{ver.empty() ? version_section_ : ParseDriverVer(ver),
                                                 score.empty() ? kNoFeatureScore : ParseFeatureScore(score),
                                                 HasNtForm(install, section_names_)})
                  .first;
    }
    return known->second;
  }

  // An ID listed again for the same Windows and driver (twice on a line, or
  // by two lines) is one entry, with the better of its positions and scores.
  void Add(ModelEntry entry) {
    const std::string date = entry.date ? entry.date->Iso() : std::string();
    const auto [at, fresh] = listed_.emplace(
        std::make_tuple(entry.id_key, entry.os, entry.architecture, date, entry.version_text), package_.entries.size());
    if (fresh) {
      package_.entries.push_back(std::move(entry));
      return;
    }
    ModelEntry& listed = package_.entries[at->second];
    listed.line_position = std::min(listed.line_position, entry.line_position);
    listed.feature_score = std::min(listed.feature_score, entry.feature_score);
  }

  const InfDocument& inf_;
  DriverPackage& package_;
  const std::vector<std::string> section_names_;
  const DriverVer version_section_;
  std::map<std::string, InstallFacts> install_facts_;
  std::map<std::tuple<std::string, OsRequirement, std::string, std::string, std::string>, std::size_t> listed_;
};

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
  const auto* manufacturers = inf.Section("Manufacturer");
  if (manufacturers == nullptr) return package;  // not a device driver: no models
  ModelReader reader(inf, package);
  for (const InfEntry& manufacturer : *manufacturers) reader.ReadManufacturer(manufacturer);
  return package;
}

}  // namespace vantrel::catalogue
