#pragma once
// An install's last upload with every device judged against the catalogue:
// what the results page and its JSON show.

#include <string>
#include <vector>

#include "catalog/judgement.h"
#include "database.h"

namespace vantrel::service {

struct JudgedDevice {
  UploadedDevice device;
  catalog::Judgement judgement;
};

struct Results {
  std::string guid;
  std::string os;
  bool from_windows = true;
  bool catalogue_loaded = false;
  std::vector<JudgedDevice> devices;

  [[nodiscard]] int UpdatesAvailable() const;
};

// `catalogue` may be null: no catalogue is loaded, and nothing is in it.
Results JudgeSubmission(std::string guid, const Submission& submission, catalog::CatalogStore* catalogue);

// The device's status in words: "Update available: 5.3.0.17241 of 10 October 2009 from Red Hat, Inc."
std::string StatusInWords(const catalog::Judgement& judgement);

// {"guid", "os", "devices": [{"bus", "vendor", "product", "name", "driverVersion",
// "driverDate", "status", "best": {"version", "date", "provider", "description", "inf"} or null}]}
std::string ResultsJson(const Results& results);

}  // namespace vantrel::service
