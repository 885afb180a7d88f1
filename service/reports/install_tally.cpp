/*
 * Turns one submission and its judgements into an InstallTally, and converts tallies to and from
 * JSON text. TallyOf pairs each device with the judgement at the same index. A device with a best
 * package counts toward that package, and one not in the catalogue counts toward a gap keyed by
 * its IDs. TallyText writes gaps and packages as positional arrays, and TallyFromText reads them
 * back by the same indexes.
 */
#include "reports/install_tally.h"

#include <nlohmann/json.hpp>

#include "protocol/form_decoding.h"
#include "text/unicode.h"

namespace vantrel::service {
namespace {

using catalogue::DriverStatus;

// Uploaded texts may hold any bytes; the reports show them as UTF-8.
std::string Shown(std::string_view text) { return ValidUtf8(text); }

// Bus, vendor and product are uppercased, so IDs that differ only in letter case share one gap.
// Only the first hardware ID is kept, and it is empty when there is no list.
GapKey GapKeyOf(const UploadedDevice& device) {
  const std::vector<std::string_view> hardware = SplitList(device.hardware_ids);
  return {Shown(AsciiUpper(device.bus)), Shown(AsciiUpper(device.vendor)), Shown(AsciiUpper(device.product)),
          hardware.empty() ? std::string() : Shown(hardware.front())};
}

void CountOffer(const catalogue::Judgement& judgement, InstallTally& tally) {
  // Packages are keyed by the best match's INF, and each device it is best for adds one.
  InstallTally::Package& package = tally.packages[judgement.best->inf];
  ++package.devices;
  switch (judgement.status) {
    case DriverStatus::kUpdateAvailable:
    case DriverStatus::kDriverAvailable: package.needed = true; break;
    case DriverStatus::kInstalledOutranks: package.outranked = true; break;
    default: break;
  }
}

}  // namespace

InstallTally TallyOf(const Submission& submission, const std::vector<catalogue::Judgement>& judgements) {
  InstallTally tally;
  tally.windows = Shown(submission.os);
  tally.architecture = Shown(submission.machine.architecture);
  tally.client = Shown(submission.app_version);
  // The loop stops at the shorter of the two vectors.
  for (std::size_t i = 0; i < submission.devices.size() && i < judgements.size(); ++i) {
    const catalogue::Judgement& judgement = judgements[i];
    if (judgement.best) {
      CountOffer(judgement, tally);
    } else if (judgement.status == DriverStatus::kNotInCatalogue) {
      const UploadedDevice& device = submission.devices[i];
      auto [gap, added] = tally.gaps.try_emplace(GapKeyOf(device));
      // The first device of a gap sets its class and name; later devices only add to the count.
      if (added) gap->second = {0, Shown(device.class_name), Shown(device.name)};
      ++gap->second.devices;
    }
  }
  // "Instead": an install that needs the package counts among those that do.
  for (auto& [inf, package] : tally.packages) package.outranked = package.outranked && !package.needed;
  return tally;
}

std::string TallyText(const InstallTally& tally) {
  nlohmann::json gaps = nlohmann::json::array();
  for (const auto& [key, gap] : tally.gaps) {
    gaps.push_back({key.bus, key.vendor, key.product, key.hardware_id, gap.devices, gap.class_name, gap.name});
  }
  nlohmann::json packages = nlohmann::json::array();
  for (const auto& [inf, package] : tally.packages) {
    packages.push_back({inf, package.needed, package.outranked, package.devices});
  }
  const nlohmann::json text = {{"windows", tally.windows}, {"architecture", tally.architecture},
                               {"client", tally.client}, {"gaps", gaps}, {"packages", packages}};
  // Invalid UTF-8 is replaced instead of making dump throw.
  return text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<InstallTally> TallyFromText(std::string_view text) {
  try {
    const nlohmann::json json = nlohmann::json::parse(text);
    InstallTally tally;
    tally.windows = json.at("windows").get<std::string>();
    tally.architecture = json.at("architecture").get<std::string>();
    tally.client = json.at("client").get<std::string>();
    // These indexes must match the order TallyText writes: bus, vendor, product, hardware ID,
    // devices, class, name.
    for (const auto& gap : json.at("gaps")) {
      tally.gaps[{gap.at(0).get<std::string>(), gap.at(1).get<std::string>(), gap.at(2).get<std::string>(),
                  gap.at(3).get<std::string>()}] = {gap.at(4).get<std::int64_t>(), gap.at(5).get<std::string>(),
                                                    gap.at(6).get<std::string>()};
    }
    for (const auto& package : json.at("packages")) {
      tally.packages[package.at(0).get<std::string>()] = {package.at(1).get<bool>(), package.at(2).get<bool>(),
                                                          package.at(3).get<std::int64_t>()};
    }
    return tally;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace vantrel::service
