#pragma once
// Driver dates and versions as INF files write them and uploads carry them,
// and the OS versions of model-section decorations.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::catalogue {

struct DriverDate {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const DriverDate&) const = default;
  [[nodiscard]] std::string Iso() const;  // "2009-10-10"
};

// "10/10/2009" or "1/2/2003" (INF DriverVer); nullopt for anything else.
std::optional<DriverDate> ParseInfDate(std::string_view text);
// "6-21-2004" (the upload's DD); nullopt for anything else.
std::optional<DriverDate> ParseUploadDate(std::string_view text);

// Four numbers compared in order; missing parts are 0, so "6.02.8105" equals "6.2.8105.0".
struct DriverVersion {
  std::array<std::uint32_t, 4> parts{};
  auto operator<=>(const DriverVersion&) const = default;
};
std::optional<DriverVersion> ParseDriverVersion(std::string_view text);

// The OS versions a model section serves, from its decoration
// ("NTamd64", "NTx86.6.1", "NTamd64.10.0...16299"); DecorationArchitecture
// gives the architecture.
struct OsRequirement {
  std::uint32_t major = 0, minor = 0, build = 0;  // all 0: every version
  auto operator<=>(const OsRequirement&) const = default;
};
std::optional<OsRequirement> ParseDecoration(std::string_view decoration);

// "10.0.19045" (the upload's OS field): major, minor, build. An upload is
// from Windows when its OS field is such a version, digits only. The Linux
// client's live source sends the distribution's version and the kernel
// release there ("12.6.1.0-28-amd64"): its drivers come with the kernel, so
// nothing is judged, and this gives nullopt.
std::optional<OsRequirement> ParseUploadOs(std::string_view os);

// A decoration's architecture in lower case ("amd64", "x86", "arm64", "ia64",
// "arm"); empty for "NT" alone, which serves every architecture, and for a
// name Windows does not know.
std::string DecorationArchitecture(std::string_view decoration);

// The Windows an upload comes from: its version and architecture.
struct UploadedWindows {
  OsRequirement version;
  std::string architecture;  // as decorations name it: "amd64", "x86", "arm64"
};

// From the upload's OS field, its architecture ("AMD64", "x86", "ARM64";
// amd64 when it names none) and Windows' own major and minor numbers where it
// sends them. Windows 10 and 11 keep CurrentVersion at 6.3, so an OS field of
// 6.3 with a build from 10240 on is 10.0 even without them. nullopt when the
// OS field is not a Windows version.
std::optional<UploadedWindows> WindowsOfUpload(std::string_view os, std::string_view architecture,
                                               std::string_view major, std::string_view minor);

}  // namespace vantrel::catalogue
