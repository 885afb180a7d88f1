/*
 * Judges each device of an upload against the catalogue and renders the results as JSON, with
 * helpers for dates, download paths and counts by status. JudgeSubmission keeps devices in upload
 * order, each paired with its judgement. ByAction returns pointers into the given Results ordered
 * by status, so that Results must outlive them. ResultsJson writes vendor and product IDs
 * upper-cased and replaces invalid UTF-8.
 */
#include "results.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "registry/unicode.h"

namespace vantrel::service {

std::string LongDate(const catalog::DriverDate& date) {
  static constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                         "July",    "August",   "September", "October", "November", "December"};
  // Expects month 1 to 12, which indexes kMonths at month - 1; day 10, month 10, year 2009 gives
  // "10 October 2009".
  return std::to_string(date.day) + " " + kMonths[static_cast<std::size_t>(date.month - 1)] + " " + std::to_string(date.year);
}

std::string PackageDownloadPath(std::string_view package_id) {
  // Package "abc" gives kDriversPath followed by "abc.zip".
  return std::string(kDriversPath) + std::string(package_id) + ".zip";
}

int Results::UpdatesAvailable() const { return Count(catalog::DriverStatus::kUpdateAvailable); }

int Results::Count(catalog::DriverStatus status) const {
  // Counts devices whose judgement has exactly `status`.
  return static_cast<int>(
      std::ranges::count_if(devices, [status](const JudgedDevice& d) { return d.judgement.status == status; }));
}

std::vector<const JudgedDevice*> ByAction(const Results& results) {
  using catalog::DriverStatus;
  // Rank by how much the status calls for action; a value outside the switch ranks with the last.
  const auto order = [](DriverStatus status) {
    switch (status) {
      case DriverStatus::kUpdateAvailable: return 0;
      case DriverStatus::kDriverAvailable: return 1;
      case DriverStatus::kUnknownVersion: return 2;
      case DriverStatus::kUpToDate: return 3;
      case DriverStatus::kNotInCatalogue: return 4;
      case DriverStatus::kNotApplicable: return 5;
    }
    return 5;
  };
  std::vector<const JudgedDevice*> sorted;
  for (const JudgedDevice& device : results.devices) sorted.push_back(&device);
  // Stable, so devices of one status keep their upload order.
  std::ranges::stable_sort(sorted, {}, [&](const JudgedDevice* d) { return order(d->judgement.status); });
  return sorted;
}

Results JudgeSubmission(std::string guid, const Submission& submission, catalog::CatalogStore* catalogue) {
  Results results;
  results.guid = std::move(guid);
  results.os = submission.os;
  // nullopt when the OS field names no known Windows version; from_windows records that for the
  // page.
  const auto windows = catalog::WindowsVersionOf(submission.os);
  results.from_windows = windows.has_value();
  results.catalogue_loaded = catalogue != nullptr;
  for (const UploadedDevice& device : submission.devices) {
    std::vector<catalog::CatalogOffer> offers;
    // Offers are looked up only with both a catalogue and a known Windows version, under the
    // upper-cased bus, vendor and product; otherwise the device is judged with no offers.
    if (catalogue != nullptr && windows) {
      offers = catalogue->OffersFor({AsciiUpper(device.bus), AsciiUpper(device.vendor), AsciiUpper(device.product)});
    }
    results.devices.push_back({device, catalog::Judge(device, windows, offers)});
  }
  return results;
}

std::string ResultsJson(const Results& results) {
  nlohmann::json devices = nlohmann::json::array();
  for (const JudgedDevice& judged : results.devices) {
    const UploadedDevice& d = judged.device;
    nlohmann::json best = nullptr;
    if (const auto& offer = judged.judgement.best) {
      nlohmann::json download = nullptr;
      // A download is given only for an offer with a package ID; otherwise it is null.
      if (!offer->package_id.empty()) {
        download = {{"url", PackageDownloadPath(offer->package_id)},
                    {"sha256", offer->package_sha256},
                    {"bytes", offer->package_bytes}};
      }
      best = {{"version", offer->version_text},
              {"date", offer->date ? nlohmann::json(offer->date->Iso()) : nlohmann::json(nullptr)},
              {"provider", offer->provider},
              {"description", offer->description},
              {"inf", offer->inf},
              {"download", download}};
    }
    devices.push_back({{"bus", d.bus},
                       {"vendor", AsciiUpper(d.vendor)},
                       {"product", AsciiUpper(d.product)},
                       {"name", d.name},
                       {"driverVersion", d.driver_version},
                       {"driverDate", d.driver_date},
                       {"status", catalog::StatusName(judged.judgement.status)},
                       {"best", best}});
  }
  const nlohmann::json doc = {{"guid", results.guid}, {"os", results.os}, {"devices", devices}};
  // Uploaded texts may hold any bytes: invalid UTF-8 is replaced, never an error.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vantrel::service
