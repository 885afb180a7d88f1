#pragma once
// Which catalogue driver Windows would choose for an uploaded device, and
// whether the device's own driver is out of date by it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_index.h"
#include "model/submission.h"

namespace vantrel::catalogue {

enum class DriverStatus {
  kUpdateAvailable,
  kUpToDate,
  kDriverAvailable,
  kUnknownVersion,  // the best entry has neither date nor version: nothing to compare
  kPossibleMatch,   // no ID lists uploaded, and only model lines for particular models name the device
  kInstalledOutranks,  // the catalogue's driver is newer, but Windows ranks the installed one better
  kNotInCatalogue,
  kNotApplicable
};

// "update-available", "up-to-date", "driver-available", "unknown-version",
// "possible-match", "installed-outranks", "not-in-catalogue", "not-applicable".
std::string_view StatusName(DriverStatus status);

// The ID through which the best entry met the device.
struct DriverMatch {
  std::string id;         // as the device has it
  bool hardware = false;  // a hardware ID of both the device and the model line
};

struct Judgement {
  DriverStatus status = DriverStatus::kNotInCatalogue;
  std::optional<CatalogueOffer> best;
  std::uint32_t rank = 0;  // the best entry's rank, 0xSSGGTHHH
  DriverMatch match;
  // The installed driver's rank, when the upload says which ID it matched.
  std::optional<std::uint32_t> installed_rank;
  std::string reason;  // why the installed driver outranks the best entry, in words
};

enum class IdKind { kHardware, kCompatible };

// Windows' identifier score of a match between the device's ID at
// `device_position` of its `device_kind` list and a model line's ID at
// `line_position` (0: the line's hardware ID; k + 1: its compatible ID k).
std::uint32_t IdentifierScore(IdKind device_kind, std::size_t device_position, std::uint32_t line_position);

// Windows' signature score of an offer, as Windows 7 and later rank by
// default (every trusted signer equal): trusted 0x00; unsigned or untrusted
// 0x80 when its install section is decorated for NT, else 0xC0.
std::uint32_t SignatureScore(const CatalogueOffer& offer);
inline constexpr std::uint32_t kTrustedSignatureScore = 0x00;

// Windows' rank: the signature score, the feature score, the identifier
// score; lower ranks first.
std::uint32_t DriverRank(std::uint32_t signature_score, std::uint32_t feature_score, std::uint32_t identifier_score);

// The device's key in the catalogue, for uploads without ID lists.
DeviceKey KeyOf(const service::UploadedDevice& device);

// The device's IDs in upper case, each once, to look up: its lists, or without
// them its generic ID ("PCI\VEN_v&DEV_d", "USB\VID_v&PID_p", "HID\VID_v&PID_p").
std::vector<std::string> IdKeysOf(const service::UploadedDevice& device);

// Among `offers` (those of the device's IDs, or of its key when the upload
// has no ID lists), the entry whose ID the device has, whose section fits its
// Windows and whose package is not invalid, of the lowest rank, then the
// latest date, then the highest version. Judged against the installed driver
// as Windows would choose between them: by rank when the upload names the ID
// the installed driver matched (Windows installed it, so it counts as
// trusted), then by date, then version. An entry with neither date nor
// version never makes a device up to date.
Judgement Judge(const service::UploadedDevice& device, const std::optional<UploadedWindows>& windows,
                std::span<const CatalogueOffer> offers);

}  // namespace vantrel::catalogue
