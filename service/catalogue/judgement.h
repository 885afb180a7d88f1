#pragma once
// Whether an uploaded device's driver is out of date, by the catalogue's offers.

#include <optional>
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
  kNotInCatalogue,
  kNotApplicable
};

// "update-available", "up-to-date", "driver-available", "unknown-version",
// "not-in-catalogue", "not-applicable".
std::string_view StatusName(DriverStatus status);

struct Judgement {
  DriverStatus status = DriverStatus::kNotInCatalogue;
  std::optional<CatalogueOffer> best;
};

// The device's key in the catalogue.
DeviceKey KeyOf(const service::UploadedDevice& device);

// The best offer, among those whose decoration fits the Windows version and
// architecture, is ranked as
// Windows ranks drivers: a hardware-ID match above a compatible-ID match, then
// the latest DriverVer date, then the highest version. An offer with neither
// date nor version never makes a device up to date.
Judgement Judge(const service::UploadedDevice& device, const std::optional<UploadedWindows>& windows,
                const std::vector<CatalogueOffer>& offers);

}  // namespace vantrel::catalogue
