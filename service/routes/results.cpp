/*
 * Turns an install's stored submission into judged results and writes them out. JudgeSubmission
 * pairs each uploaded device with the catalogue's judgement. ByAction orders those pairs for the
 * page, and ResultsJson writes them as JSON one device at a time, stopping at kMaxListedBytes.
 * Every date helper goes through UtcParts, so every time is read as UTC.
 */
#include "routes/results.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "catalogue/package_id.h"
#include "catalogue/submission_judgement.h"
#include "protocol/form_decoding.h"
#include "text/unicode.h"

namespace vantrel::service {

namespace {

// gmtime_r fills the caller's struct rather than a shared one, so workers converting times at once
// do not overwrite each other's parts.
std::tm UtcParts(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  return parts;
}

}  // namespace

// Example: 0 seconds gives "1970-01-01T00:00:00Z"; the 32-byte buffer leaves room beyond the 20
// characters that a four-digit year needs.
std::string IsoTime(std::int64_t seconds) {
  const std::tm parts = UtcParts(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// struct tm counts years from 1900 and months from 0, hence the adjustments: 1625736600 seconds,
// the header's 2021-07-08T09:30:00Z, becomes {2021, 7, 8}.
catalogue::DriverDate DateOf(std::int64_t seconds) {
  const std::tm parts = UtcParts(seconds);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

// date.month must be 1 to 12, since it indexes kMonths at month - 1; the day has no leading zero,
// so {2022, 7, 19} gives "19 July 2022".
std::string LongDate(const catalogue::DriverDate& date) {
  static constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                         "July",    "August",   "September", "October", "November", "December"};
  return std::to_string(date.day) + " " + kMonths[static_cast<std::size_t>(date.month - 1)] + " " + std::to_string(date.year);
}

// Counts only kUpdateAvailable; kDriverAvailable is a separate status and is not included.
int Results::UpdatesAvailable() const { return Count(catalogue::DriverStatus::kUpdateAvailable); }

int Results::Count(catalogue::DriverStatus status) const {
  return static_cast<int>(
      std::ranges::count_if(devices, [status](const JudgedDevice& d) { return d.judgement.status == status; }));
}

std::vector<const JudgedDevice*> ByAction(const Results& results) {
  using catalogue::DriverStatus;
  // Ranks each status by how soon a person acts on it, lowest first.
  const auto order = [](DriverStatus status) {
    switch (status) {
      case DriverStatus::kUpdateAvailable: return 0;
      case DriverStatus::kDriverAvailable: return 1;
      case DriverStatus::kUnknownVersion: return 2;
      case DriverStatus::kPossibleMatch: return 3;
      case DriverStatus::kInstalledOutranks: return 4;
      case DriverStatus::kUpToDate: return 5;
      case DriverStatus::kNotInCatalogue: return 6;
      case DriverStatus::kNotApplicable: return 7;
    }
    // Reached only for a value outside the listed enumerators, which then sorts last alongside
    // kNotApplicable.
    return 7;
  };
  std::vector<const JudgedDevice*> sorted;
  for (const JudgedDevice& device : results.devices) sorted.push_back(&device);
  // stable_sort keeps the upload's order among devices of the same status; the pointers refer into
  // results.devices, so they stay valid only while that Results lives unchanged.
  std::ranges::stable_sort(sorted, {}, [&](const JudgedDevice* d) { return order(d->judgement.status); });
  return sorted;
}

Results JudgeSubmission(std::string guid, const Submission& submission, catalogue::Catalogue* catalogue) {
  Results results;
  results.guid = std::move(guid);
  results.os = submission.os;
  // from_windows is true only when WindowsOfUpload recognises the upload's OS and machine fields.
  results.from_windows = catalogue::WindowsOfUpload(submission.os, submission.machine.architecture,
                                                    submission.machine.os_major, submission.machine.os_minor)
                             .has_value();
  results.catalogue_loaded = catalogue != nullptr;
  // Judgements are taken by device position below, so this list must hold one entry per uploaded
  // device, in the same order.
  std::vector<catalogue::Judgement> judgements = catalogue::JudgeDevices(submission, catalogue);
  results.devices.reserve(submission.devices.size());
  for (std::size_t i = 0; i < submission.devices.size(); ++i) {
    // Each judgement is moved out of the local vector, while the device is copied from the
    // submission.
    results.devices.push_back({submission.devices[i], std::move(judgements[i])});
  }
  return results;
}

namespace {

// "0x00FF2001", as Windows writes a rank.
std::string RankText(std::uint32_t rank) {
  char text[16];
  // %08X pads to eight upper-case hex digits, so rank 0x2001 gives "0x00002001".
  std::snprintf(text, sizeof text, "0x%08X", rank);
  return text;
}

nlohmann::json IdList(std::string_view joined) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string_view id : SplitList(joined)) list.push_back(id);
  return list;
}

// The installed driver as Windows matched it, with its rank when known; null when the upload did not say.
nlohmann::json Installed(const JudgedDevice& judged) {
  const UploadedDevice& d = judged.device;
  // Null when the device reports no driver, and also when it has one but the upload named none of
  // its matching ID, INF or provider.
  if (!d.has_driver || (d.matching_id.empty() && d.inf.empty() && d.provider.empty())) return nullptr;
  nlohmann::json installed = {{"matchingId", d.matching_id}, {"inf", d.inf}, {"provider", d.provider}};
  // "rank" is left out, not written as null, when the judgement has no installed rank.
  if (const auto rank = judged.judgement.installed_rank) installed["rank"] = RankText(*rank);
  return installed;
}

nlohmann::json SignatureJson(const catalogue::OfferSignature& signature) {
  return {{"status", catalogue::SignatureStatusName(signature.status)},
          {"signer", signature.signer},
          {"publisher", signature.publisher},
          {"signedAt", signature.signed_at ? nlohmann::json(IsoTime(*signature.signed_at)) : nlohmann::json(nullptr)}};
}

nlohmann::json DeviceJson(const JudgedDevice& judged) {
  const UploadedDevice& d = judged.device;
  nlohmann::json best = nullptr;
  if (const auto& offer = judged.judgement.best) {
    nlohmann::json download = nullptr;
    // download stays null when the offer has no package ID, since no download path can be built.
    if (!offer->package_id.empty()) {
      download = {{"url", catalogue::PackageDownloadPath(offer->package_id)},
                  {"sha256", offer->package_sha256},
                  {"bytes", offer->package_bytes}};
    }
    best = {{"version", offer->version_text},
            {"date", offer->date ? nlohmann::json(offer->date->Iso()) : nlohmann::json(nullptr)},
            {"provider", offer->provider},
            {"description", offer->description},
            {"inf", offer->inf},
            {"download", download},
            {"rank", RankText(judged.judgement.rank)},
            {"signature", SignatureJson(offer->signature)},
            {"match", {{"id", judged.judgement.match.id},
                       {"kind", judged.judgement.match.hardware ? "hardware" : "compatible"}}}};
  }
  return {{"bus", d.bus},
          {"vendor", AsciiUpper(d.vendor)},
          {"product", AsciiUpper(d.product)},
          {"name", d.name},
          {"driverVersion", d.driver_version},
          {"driverDate", d.driver_date},
          {"status", catalogue::StatusName(judged.judgement.status)},
          {"best", best},
          {"hasDriver", d.has_driver},
          {"hardwareIds", IdList(d.hardware_ids)},
          {"compatibleIds", IdList(d.compatible_ids)},
          {"installed", Installed(judged)},
          {"reason", judged.judgement.reason.empty() ? nlohmann::json(nullptr) : nlohmann::json(judged.judgement.reason)}};
}

// Uploaded texts may hold any bytes: invalid UTF-8 is replaced, never an error.
std::string Dump(const nlohmann::json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::string ResultsJson(const Results& results) {
  // Written device by device, so the whole document is never held twice.
  std::string out = "{\"guid\":" + Dump(results.guid) + ",\"os\":" + Dump(results.os) + ",\"devices\":[";
  std::size_t listed = 0;
  // The size is checked before each device, so the last device listed can carry the text past
  // kMaxListedBytes by its own length.
  for (; listed < results.devices.size() && out.size() < kMaxListedBytes; ++listed) {
    if (listed > 0) out += ',';
    out += Dump(DeviceJson(results.devices[listed]));
  }
  // omitted counts the devices the loop did not reach: 10 devices with 7 listed give 3.
  out += "],\"omitted\":" + std::to_string(results.devices.size() - listed) + "}";
  return out;
}

}  // namespace vantrel::service
