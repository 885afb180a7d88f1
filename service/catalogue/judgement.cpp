#include "catalogue/judgement.h"

#include <algorithm>

namespace vantrel::catalogue {
namespace {

// A hardware-ID match first, then later and higher; what a file does not say is oldest.
auto Rank(const CatalogueOffer& offer) {
  return std::make_tuple(offer.by_hardware_id, offer.date.value_or(DriverDate{}),
                         offer.version.value_or(DriverVersion{}));
}

}  // namespace

std::string_view StatusName(DriverStatus status) {
  switch (status) {
    case DriverStatus::kUpdateAvailable: return "update-available";
    case DriverStatus::kUpToDate: return "up-to-date";
    case DriverStatus::kDriverAvailable: return "driver-available";
    case DriverStatus::kUnknownVersion: return "unknown-version";
    case DriverStatus::kNotInCatalogue: return "not-in-catalogue";
    case DriverStatus::kNotApplicable: return "not-applicable";
  }
  return "not-in-catalogue";
}

DeviceKey KeyOf(const service::UploadedDevice& device) { return DeviceKey::Of(device.bus, device.vendor, device.product); }

Judgement Judge(const service::UploadedDevice& device, const std::optional<UploadedWindows>& windows,
                const std::vector<CatalogueOffer>& offers) {
  Judgement judgement;
  if (!windows) {
    judgement.status = DriverStatus::kNotApplicable;
    return judgement;
  }
  for (const CatalogueOffer& offer : offers) {
    if (offer.os > windows->version) continue;  // for a later Windows than this one
    if (!offer.architecture.empty() && offer.architecture != windows->architecture) continue;
    if (!judgement.best || Rank(offer) > Rank(*judgement.best)) judgement.best = offer;
  }
  if (!judgement.best) {
    judgement.status = DriverStatus::kNotInCatalogue;
    return judgement;
  }
  if (device.driver_version.empty() && device.driver_date.empty()) {
    judgement.status = DriverStatus::kDriverAvailable;
    return judgement;
  }
  if (!judgement.best->date && !judgement.best->version) {
    judgement.status = DriverStatus::kUnknownVersion;
    return judgement;
  }
  const DriverDate installed_date = ParseUploadDate(device.driver_date).value_or(DriverDate{});
  const DriverVersion installed_version = ParseDriverVersion(device.driver_version).value_or(DriverVersion{});
  const DriverDate offered_date = judgement.best->date.value_or(DriverDate{});
  const bool newer = offered_date > installed_date ||
                     (offered_date == installed_date && judgement.best->version.value_or(DriverVersion{}) > installed_version);
  judgement.status = newer ? DriverStatus::kUpdateAvailable : DriverStatus::kUpToDate;
  return judgement;
}

}  // namespace vantrel::catalogue
