#include "results.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "registry/unicode.h"

namespace vantrel::service {
namespace {

std::string LongDate(const catalog::DriverDate& date) {
  static constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                         "July",    "August",   "September", "October", "November", "December"};
  return std::to_string(date.day) + " " + kMonths[static_cast<std::size_t>(date.month - 1)] + " " + std::to_string(date.year);
}

std::string Offer(const catalog::CatalogOffer& offer) {
  std::string text = offer.version_text.empty() ? "a driver" : offer.version_text;
  if (offer.date) text += " of " + LongDate(*offer.date);
  if (!offer.provider.empty()) text += " from " + offer.provider;
  return text;
}

}  // namespace

int Results::UpdatesAvailable() const {
  return static_cast<int>(std::ranges::count_if(devices, [](const JudgedDevice& d) {
    return d.judgement.status == catalog::DriverStatus::kUpdateAvailable;
  }));
}

Results JudgeSubmission(std::string guid, const Submission& submission, catalog::CatalogStore* catalogue) {
  Results results;
  results.guid = std::move(guid);
  results.os = submission.os;
  const auto windows = catalog::WindowsVersionOf(submission.os);
  results.from_windows = windows.has_value();
  results.catalogue_loaded = catalogue != nullptr;
  for (const UploadedDevice& device : submission.devices) {
    std::vector<catalog::CatalogOffer> offers;
    if (catalogue != nullptr && windows) {
      offers = catalogue->OffersFor({AsciiUpper(device.bus), AsciiUpper(device.vendor), AsciiUpper(device.product)});
    }
    results.devices.push_back({device, catalog::Judge(device, windows, offers)});
  }
  return results;
}

std::string StatusInWords(const catalog::Judgement& judgement) {
  using catalog::DriverStatus;
  switch (judgement.status) {
    case DriverStatus::kUpdateAvailable: return "Update available: " + Offer(*judgement.best);
    case DriverStatus::kUpToDate: return "Up to date";
    case DriverStatus::kDriverAvailable: return "Driver available: " + Offer(*judgement.best);
    case DriverStatus::kUnknownVersion: return "A driver is in the catalogue, but its version cannot be compared";
    case DriverStatus::kNotInCatalogue: return "Not in the catalogue";
    case DriverStatus::kNotApplicable: return "Not judged: Linux drivers come with the kernel";
  }
  return {};
}

std::string ResultsJson(const Results& results) {
  nlohmann::json devices = nlohmann::json::array();
  for (const JudgedDevice& judged : results.devices) {
    const UploadedDevice& d = judged.device;
    nlohmann::json best = nullptr;
    if (const auto& offer = judged.judgement.best) {
      best = {{"version", offer->version_text},
              {"date", offer->date ? nlohmann::json(offer->date->Iso()) : nlohmann::json(nullptr)},
              {"provider", offer->provider},
              {"description", offer->description},
              {"inf", offer->inf}};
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
