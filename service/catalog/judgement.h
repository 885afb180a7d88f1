#pragma once
// Whether an uploaded device's driver is out of date, by the catalogue's offers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_store.h"
#include "upload_parser.h"

namespace vantrel::catalog {

enum class DriverStatus {
  kUpdateAvailable,
  kUpToDate,
  kDriverAvailable,
  kUnknownVersion,  // the best entry has neither date nor version: nothing to compare
  kNotInCatalogue,
  kNotApplicable
};

// "update-available", "up-to-date", "driver-available", "unknown-version",
// "not-in-catalogue", "not-applicable".
std::string_view StatusName(DriverStatus status);

struct Judgement {
  DriverStatus status = DriverStatus::kNotInCatalogue;
  std::optional<CatalogOffer> best;
};

// An upload is from Windows when its OS field is a Windows version
// ("major.minor.build", digits only). The Linux client's live source sends the
// distribution's version and the kernel release there ("12.6.1.0-28-amd64"):
// its drivers come with the kernel, so nothing is judged.
std::optional<OsRequirement> WindowsVersionOf(std::string_view os_field);

// The best offer, among those whose decoration fits the OS, is ranked as
// Windows ranks drivers: a hardware-ID match above a compatible-ID match, then
// the latest DriverVer date, then the highest version. An offer with neither
// date nor version never makes a device up to date.
Judgement Judge(const service::UploadedDevice& device, const std::optional<OsRequirement>& windows,
                const std::vector<CatalogOffer>& offers);

}  // namespace vantrel::catalog
