/*
 * Ranks catalogue offers for one uploaded device as Windows ranks drivers, then compares the
 * winner with the installed driver. Judge places the device's IDs with PlacesOf, keeps offers that
 * fit the uploaded Windows, are not invalid and name an ID the device has, scores each with
 * DriverRank and keeps the best through Better. InstalledRank then ranks the installed driver from
 * the ID it matched, and AgainstInstalled sets the final status and, when the installed driver
 * wins on rank, a reason from OutrankedBecause.
 */
#include "catalogue/judgement.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "protocol/form_decoding.h"
#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

// Where the device has an ID.
struct Place {
  IdKind kind = IdKind::kHardware;
  // The index within its own list, which IdentifierScore puts in the low byte.
  std::size_t position = 0;
  std::string id;  // as the device has it
};

// The device's IDs by their upper-case form, each at its first place.
using Places = std::map<std::string, Place, std::less<>>;

std::string GenericId(const service::UploadedDevice& device) {
  const DeviceKey key = KeyOf(device);
  if (key.bus == "PCI") return "PCI\\VEN_" + key.vendor + "&DEV_" + key.product;
  if (key.bus == "USB" || key.bus == "HID") return key.bus + "\\VID_" + key.vendor + "&PID_" + key.product;
  return {};
}

// Where the device has each of its IDs: its hardware IDs first. Without
// lists, its generic ID stands where every such device has it: second among a
// PCI function's compatible IDs, second among a USB or HID device's hardware IDs.
Places PlacesOf(const service::UploadedDevice& device) {
  Places places;
  if (!device.HasIdLists()) {
    if (std::string generic = GenericId(device); !generic.empty()) {
      const IdKind kind = AsciiUpper(device.bus) == "PCI" ? IdKind::kCompatible : IdKind::kHardware;
      std::string key = AsciiUpper(generic);
      // Position 1 is the second slot: a PCI function's generic ID counts as compatible, a USB or
      // HID device's as hardware.
      places.emplace(std::move(key), Place{kind, 1, std::move(generic)});
    }
    return places;
  }
  // Hardware IDs go in first and emplace keeps an existing key, so an ID in both lists, or twice
  // in one, keeps its earliest place, hardware before compatible.
  for (const auto& [kind, joined] : {std::pair{IdKind::kHardware, std::string_view(device.hardware_ids)},
                                     std::pair{IdKind::kCompatible, std::string_view(device.compatible_ids)}}) {
    const std::vector<std::string_view> ids = SplitList(joined);
    for (std::size_t i = 0; i < ids.size(); ++i) places.emplace(AsciiUpper(ids[i]), Place{kind, i, std::string(ids[i])});
  }
  return places;
}

bool Fits(const CatalogueOffer& offer, const UploadedWindows& windows) {
  // OsRequirement compares major, then minor, then build, so an offer for 10.0.16299 fits
  // 10.0.19045 and one for 10.0.22000 does not; an all-zero requirement fits every version and an
  // empty architecture every architecture.
  return !(offer.os > windows.version) &&  // not for a later Windows than this one
         (offer.architecture.empty() || offer.architecture == windows.architecture);
}

// Lower rank first, then later and higher; what a file does not say is oldest.
bool Better(std::uint32_t rank, const CatalogueOffer& offer, std::uint32_t best_rank, const CatalogueOffer& best) {
  if (rank != best_rank) return rank < best_rank;
  // Equal ranks fall to (date, version), a missing one reading as zero and so oldest. The
  // comparison is strict, so a full tie keeps the offer seen first.
  return std::make_tuple(offer.date.value_or(DriverDate{}), offer.version.value_or(DriverVersion{})) >
         std::make_tuple(best.date.value_or(DriverDate{}), best.version.value_or(DriverVersion{}));
}

// The installed driver's rank: trusted, of the default feature score, matched
// by the line's hardware ID through the ID the upload names; nullopt without it.
std::optional<std::uint32_t> InstalledRank(const service::UploadedDevice& device, const Places& places) {
  if (!device.has_driver || device.matching_id.empty()) return std::nullopt;
  const auto found = places.find(AsciiUpper(device.matching_id));
  if (found == places.end()) return std::nullopt;
  // Scored as trusted, with the default feature score and line position 0, so only the device ID's
  // place varies: hardware ID 1 gives 0x00FF0001.
  return DriverRank(kTrustedSignatureScore, kNoFeatureScore, IdentifierScore(found->second.kind, found->second.position, 0));
}

// Why a worse rank is worse, in words.
std::string OutrankedBecause(const Judgement& judgement, std::uint32_t installed_rank) {
  // Rank layout: signature score in the top byte, identifier score in the low 16 bits.
  const auto signature = [](std::uint32_t rank) { return rank >> 24; };
  const auto identifier = [](std::uint32_t rank) { return rank & 0xFFFF; };
  if (signature(judgement.rank) > signature(installed_rank)) {
    return judgement.best->signature.status == SignatureStatus::kUntrusted
               ? "the catalogue's driver is signed by a signer not trusted here"
               : "the catalogue's driver is not signed";
  }
  // The installed rank uses line position 0, so its identifier is below 0x1000 only through a
  // device hardware ID; the catalogue's at 0x1000 or more involves a compatible ID of the device
  // or of the line.
  if (identifier(judgement.rank) >= 0x1000 && identifier(installed_rank) < 0x1000) {
    return "the catalogue's driver matches only a compatible ID";
  }
  if (identifier(judgement.rank) > identifier(installed_rank)) return "the catalogue's driver matches a less specific ID";
  return "the catalogue's driver has a worse feature score";
}

void AgainstInstalled(const service::UploadedDevice& device, Judgement& judgement) {
  const CatalogueOffer& best = *judgement.best;
  // No installed driver, or one with neither version nor date, leaves nothing to compare.
  if (!device.has_driver || (device.driver_version.empty() && device.driver_date.empty())) {
    judgement.status = DriverStatus::kDriverAvailable;
    return;
  }
  if (!best.date && !best.version) {
    judgement.status = DriverStatus::kUnknownVersion;
    return;
  }
  // An installed date or version that does not parse counts as zero, so any dated offer is newer
  // than it.
  const auto installed = std::make_tuple(ParseUploadDate(device.driver_date).value_or(DriverDate{}),
                                         ParseDriverVersion(device.driver_version).value_or(DriverVersion{}));
  const auto offered = std::make_tuple(best.date.value_or(DriverDate{}), best.version.value_or(DriverVersion{}));
  const bool newer = offered > installed;
  judgement.status = newer ? DriverStatus::kUpdateAvailable : DriverStatus::kUpToDate;
  const auto rank = judgement.installed_rank;
  // Rank revises the date-and-version verdict only when the installed rank is known, the offer
  // differs in date or version, and the ranks differ.
  if (!rank || offered == installed || judgement.rank == *rank) return;
  if (judgement.rank < *rank) {
    judgement.status = DriverStatus::kUpdateAvailable;  // Windows would choose it, older or not
  } else if (newer) {
    // A worse-ranked offer that is not newer stays up to date; only a newer one is reported as
    // outranked.
    judgement.status = DriverStatus::kInstalledOutranks;
    judgement.reason = OutrankedBecause(judgement, *rank);
  }
}

}  // namespace

std::string_view StatusName(DriverStatus status) {
  switch (status) {
    case DriverStatus::kUpdateAvailable: return "update-available";
    case DriverStatus::kUpToDate: return "up-to-date";
    case DriverStatus::kDriverAvailable: return "driver-available";
    case DriverStatus::kUnknownVersion: return "unknown-version";
    case DriverStatus::kPossibleMatch: return "possible-match";
    case DriverStatus::kInstalledOutranks: return "installed-outranks";
    case DriverStatus::kNotInCatalogue: return "not-in-catalogue";
    case DriverStatus::kNotApplicable: return "not-applicable";
  }
  // Reached only for a value outside the enumerators.
  return "not-in-catalogue";
}

std::uint32_t IdentifierScore(IdKind device_kind, std::size_t device_position, std::uint32_t line_position) {
  // Device positions are capped at 0xFF so they stay in the low byte.
  const auto position = static_cast<std::uint32_t>(std::min<std::size_t>(device_position, 0xFF));
  const bool line_hardware = line_position == 0;
  // Bands: device hardware with line hardware 0x0000, with line compatible 0x1000, device
  // compatible with line hardware 0x2000, both compatible 0x3000 plus 0x100 per line position
  // capped at 15. Device compatible ID 2 against line compatible ID 1 (line_position 2) gives
  // 0x3102.
  if (device_kind == IdKind::kHardware) return (line_hardware ? 0x0000 : 0x1000) + position;
  if (line_hardware) return 0x2000 + position;
  return 0x3000 + position + 0x100 * std::min<std::uint32_t>(line_position - 1, 0xF);
}

std::uint32_t SignatureScore(const CatalogueOffer& offer) {
  if (offer.signature.status == SignatureStatus::kTrusted) return kTrustedSignatureScore;
  // Any status but trusted lands here; Judge skips invalid packages before scoring.
  return offer.nt_install ? 0x80 : 0xC0;
}

std::uint32_t DriverRank(std::uint32_t signature_score, std::uint32_t feature_score, std::uint32_t identifier_score) {
  // Each part is masked to its field width: 0x80, 0xFF and 0x1002 give 0x80FF1002.
  return ((signature_score & 0xFF) << 24) | ((feature_score & 0xFF) << 16) | (identifier_score & 0xFFFF);
}

DeviceKey KeyOf(const service::UploadedDevice& device) { return DeviceKey::Of(device.bus, device.vendor, device.product); }

std::vector<std::string> IdKeysOf(const service::UploadedDevice& device) {
  std::vector<std::string> keys;
  // The map's keys come back sorted and each only once.
  for (auto& [key, place] : PlacesOf(device)) keys.push_back(key);
  return keys;
}

Judgement Judge(const service::UploadedDevice& device, const std::optional<UploadedWindows>& windows,
                std::span<const CatalogueOffer> offers) {
  Judgement judgement;
  // An upload whose OS field is not a Windows version is not judged at all.
  if (!windows) {
    judgement.status = DriverStatus::kNotApplicable;
    return judgement;
  }
  const Places places = PlacesOf(device);
  bool any_fits = false;
  for (const CatalogueOffer& offer : offers) {
    // An offer is counted as fitting before the ID lookup, so one for this Windows whose ID the
    // device lacks still sets any_fits.
    if (!Fits(offer, *windows) || offer.signature.status == SignatureStatus::kInvalid) continue;
    any_fits = true;
    const auto found = places.find(offer.id_key);
    if (found == places.end()) continue;
    const Place& place = found->second;
    const std::uint32_t rank = DriverRank(SignatureScore(offer), offer.feature_score,
                                          IdentifierScore(place.kind, place.position, offer.line_position));
    if (!judgement.best || Better(rank, offer, judgement.rank, *judgement.best)) {
      judgement.best = offer;
      judgement.rank = rank;
      // The match is a hardware match only when both the device's ID and the line's ID are
      // hardware IDs.
      judgement.match = {place.id, place.kind == IdKind::kHardware && offer.line_position == 0};
    }
  }
  if (!judgement.best) {
    // Without lists, a line for particular models (a subsystem, an interface,
    // a revision) may or may not be this device.
    judgement.status = any_fits && !device.HasIdLists() ? DriverStatus::kPossibleMatch : DriverStatus::kNotInCatalogue;
    return judgement;
  }
  // Set before AgainstInstalled, which reads the installed rank from the judgement.
  judgement.installed_rank = InstalledRank(device, places);
  AgainstInstalled(device, judgement);
  return judgement;
}

}  // namespace vantrel::catalogue
