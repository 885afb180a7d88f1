#pragma once
// What one install's last submission adds to the fleet's reports. The counts
// change by the difference between an install's tally and its next one, so
// each install is counted once however often it uploads.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/judgement.h"
#include "model/submission.h"

namespace vantrel::service {

// A device no package fits, as the gaps report groups it: by its bus, vendor
// and product, and its first hardware ID where the upload has the lists.
struct GapKey {
  std::string bus, vendor, product, hardware_id;
  auto operator<=>(const GapKey&) const = default;
};

struct InstallTally {
  struct Gap {
    std::int64_t devices = 0;
    std::string class_name, name;  // as the first such device was uploaded
    bool operator==(const Gap&) const = default;
  };
  // A package as the install's devices meet it.
  struct Package {
    bool needed = false;     // the update, or the driver, of one of its devices
    bool outranked = false;  // newer than a device's driver, which Windows ranks better
    std::int64_t devices = 0;  // the devices it is the best driver for
    bool operator==(const Package&) const = default;
  };

  std::map<GapKey, Gap> gaps;
  std::map<std::string, Package> packages;  // by INF, relative to the catalogue folder
  std::string windows, architecture;  // the OS field and architecture as uploaded
  std::string client;                 // the client's version

  bool operator==(const InstallTally&) const = default;
};

// The tally of `submission`, whose devices were judged `judgements` (in order).
InstallTally TallyOf(const Submission& submission, const std::vector<catalogue::Judgement>& judgements);

// As the tally is kept in the database, and read back; nullopt for a text
// this release cannot read (the install then counts as untallied).
std::string TallyText(const InstallTally& tally);
std::optional<InstallTally> TallyFromText(std::string_view text);

}  // namespace vantrel::service
