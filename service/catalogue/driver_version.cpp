/*
 * Parses the text forms of driver dates, driver versions, model-section decorations and upload OS
 * fields into the value types of driver_version.h, all built on one splitter and one bounded
 * number reader. Each parser trims blanks, splits on its separator and rejects the whole text when
 * any part fails, so callers get either a complete value or nullopt.
 */
#include "catalogue/driver_version.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

constexpr std::string_view kBlanks = " \t";

// Always yields at least one part and keeps empty parts: "" gives {""} and "1..2" gives {"1", "",
// "2"}, so callers can check the separator count by the part count.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Rejects empty text, more than max_digits characters, anything but decimal digits, and values
// past UINT32_MAX; reading into 64 bits first lets "4294967296" fail the range check instead of
// wrapping. `value` is written only on success.
bool Number(std::string_view text, std::uint32_t& value, std::size_t max_digits = 10) {
  if (text.empty() || text.size() > max_digits) return false;
  std::uint64_t wide = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), wide);
  if (ec != std::errc{} || end != text.data() + text.size() || wide > UINT32_MAX) return false;
  value = static_cast<std::uint32_t>(wide);
  return true;
}

std::optional<DriverDate> ParseDate(std::string_view text, char separator) {
  const auto parts = Split(Trim(text, kBlanks), separator);
  std::uint32_t month = 0, day = 0, year = 0;
  // Month and day take one or two digits and the year exactly four, so "1/2/2003" passes and
  // "1/2/03" does not.
  if (parts.size() != 3 || !Number(parts[0], month, 2) || !Number(parts[1], day, 2) || parts[2].size() != 4 ||
      !Number(parts[2], year, 4)) {
    return std::nullopt;
  }
  // Any year an INF writes is kept: 01/01/1900 is a real date in real files.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year == 0) return std::nullopt;
  return DriverDate{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

}  // namespace

// A parsed date fills ten characters plus the terminator, well inside the 16-byte buffer.
std::string DriverDate::Iso() const {
  char text[16];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, day);
  return text;
}

std::optional<DriverDate> ParseInfDate(std::string_view text) { return ParseDate(text, '/'); }
std::optional<DriverDate> ParseUploadDate(std::string_view text) { return ParseDate(text, '-'); }

std::optional<DriverVersion> ParseDriverVersion(std::string_view text) {
  // Up to four dot-separated numbers; parts not written stay 0 from the zero-initialised array, so
  // "6.02.8105" yields {6, 2, 8105, 0}. Empty text splits into one empty part and fails.
  const auto parts = Split(Trim(text, kBlanks), '.');
  if (parts.size() > 4) return std::nullopt;
  DriverVersion version;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!Number(parts[i], version.parts[i])) return std::nullopt;
  }
  return version;
}

std::optional<OsRequirement> ParseDecoration(std::string_view decoration) {
  const auto parts = Split(Trim(decoration, kBlanks), '.');
  // Only the first two letters are checked, in any case, so "NT", "ntamd64" and "NTx86" all
  // qualify; what follows them is read by DecorationArchitecture.
  if (parts.empty() || AsciiUpper(parts[0].substr(0, 2)) != "NT") return std::nullopt;
  // NT[arch].[major].[minor].[product type].[suite mask].[build]
  OsRequirement requirement;
  // The slots follow the fields after the platform: major, minor, then product type and suite
  // mask, which are read past, then build. "NTamd64.10.0...16299" sets 10, 0 and 16299; empty
  // fields keep 0 and fields past the build are ignored.
  std::uint32_t* const fields[] = {&requirement.major, &requirement.minor, nullptr, nullptr, &requirement.build};
  for (std::size_t i = 1; i < parts.size() && i <= 5; ++i) {
    if (fields[i - 1] == nullptr || parts[i].empty()) continue;
    if (!Number(parts[i], *fields[i - 1])) return std::nullopt;
  }
  return requirement;
}

std::optional<OsRequirement> ParseUploadOs(std::string_view os) {
  const auto parts = Split(Trim(os, kBlanks), '.');
  OsRequirement version;
  if (parts.size() != 3 || !Number(parts[0], version.major) || !Number(parts[1], version.minor) ||
      !Number(parts[2], version.build)) {
    return std::nullopt;
  }
  return version;
}

std::string DecorationArchitecture(std::string_view decoration) {
  const std::string_view trimmed = Trim(decoration, kBlanks);
  // Drops the two platform letters and compares the rest exactly, so "NTamd64.10.0" gives "amd64"
  // while "NT", "NT.6.1" and "NT$ARCH$" give empty.
  const std::string platform = AsciiLower(trimmed.substr(0, trimmed.find('.')));
  // A source template's "NT$ARCH$", filled in when a package is built, says nothing yet.
  for (const std::string_view known : {"x86", "amd64", "arm64", "ia64", "arm"}) {
    if (platform.size() > 2 && platform.substr(2) == known) return std::string(known);
  }
  return {};
}

std::optional<UploadedWindows> WindowsOfUpload(std::string_view os, std::string_view architecture,
                                               std::string_view major, std::string_view minor) {
  constexpr std::uint32_t kFirstWindows10Build = 10240;
  auto version = ParseUploadOs(os);
  if (!version) return std::nullopt;
  std::uint32_t own_major = 0;
  std::uint32_t own_minor = 0;
  // The upload's own numbers win only when both parse; otherwise 6.3 with a build of 10240 or
  // later becomes 10.0, so "6.3.19045" with no major or minor gives 10.0.19045.
  if (Number(Trim(major, kBlanks), own_major) && Number(Trim(minor, kBlanks), own_minor)) {
    version->major = own_major;
    version->minor = own_minor;
  } else if (version->major == 6 && version->minor == 3 && version->build >= kFirstWindows10Build) {
    version->major = 10;
    version->minor = 0;
  }
  std::string arch = AsciiLower(Trim(architecture, kBlanks));
  // Lower-cased to match decorations ("AMD64" becomes "amd64"); an empty architecture is taken as
  // amd64.
  return UploadedWindows{*version, arch.empty() ? "amd64" : std::move(arch)};
}

}  // namespace vantrel::catalogue
