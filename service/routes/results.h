#pragma once
// An install's last upload with every device judged against the catalogue:
// what the results page and its JSON show.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/judgement.h"
#include "catalogue/catalogue.h"
#include "model/submission.h"
#include "protocol/upload_protocol.h"

namespace vantrel::service {

// Where the results page and its JSON stop listing devices. A real machine's
// list takes well under a MiB; this bounds what an upload of hostile texts
// (each quote or control byte escaped to six) makes a worker build and hold.
inline constexpr std::size_t kMaxListedBytes = 4 << 20;

struct JudgedDevice {
  UploadedDevice device;
  catalogue::Judgement judgement;
};

struct Results {
  std::string guid;
  std::string os;
  bool from_windows = true;
  bool catalogue_loaded = false;
  std::vector<JudgedDevice> devices;

  [[nodiscard]] int UpdatesAvailable() const;
  [[nodiscard]] int Count(catalogue::DriverStatus status) const;
};

// The devices in the order a person acts on them: updates, drivers for devices
// without one, unknown versions, then those up to date and those not in the catalogue.
std::vector<const JudgedDevice*> ByAction(const Results& results);

// A date as every page writes it: "19 July 2022".
std::string LongDate(const catalogue::DriverDate& date);
// Seconds since 1970 as a UTC date and time, "2021-07-08T09:30:00Z", and as a date.
std::string IsoTime(std::int64_t seconds);
catalogue::DriverDate DateOf(std::int64_t seconds);

// `catalogue` may be null: no catalogue is loaded, and nothing is in it.
Results JudgeSubmission(std::string guid, const Submission& submission, catalogue::Catalogue* catalogue);

// {"guid", "os", "devices": [{"bus", "vendor", "product", "name", "driverVersion",
// "driverDate", "status", "best": {"version", "date", "provider", "description", "inf",
// "download": {"url", "sha256", "bytes"} or null, "rank": "0x00FF2001", "match": {"id",
// "kind": "hardware" or "compatible"}, "signature": {"status", "signer", "publisher",
// "signedAt"}} or null, "hasDriver", "hardwareIds", "compatibleIds", "installed":
// {"matchingId", "inf", "provider", "rank" when known} or null, "reason" or null}],
// "omitted"}: the devices listed within kMaxListedBytes, "omitted" the number left out.
std::string ResultsJson(const Results& results);

}  // namespace vantrel::service
