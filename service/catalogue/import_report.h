#pragma once
// What one reading of the catalogue folder did, for the operator.

#include <map>
#include <string>
#include <vector>

#include "catalogue/signed_catalogue.h"

namespace vantrel::catalogue {

struct ImportReport {
  int files_read = 0;
  int files_unchanged = 0;
  int files_removed = 0;
  long entries = 0;                  // model entries of the files read
  std::vector<std::string> skipped;  // "FILE: reason", one line each
  int packages = 0;                  // package folders offered for download
  int packages_built = 0;            // of which archived anew
  int packages_refused = 0;          // package folders not offered, each with its line in `skipped`
  // The catalogues of the files read, by status; an INF that names none counts as unsigned.
  std::map<SignatureStatus, int> signatures;
  std::vector<std::string> invalid;  // "FILE: the file that failed, or why", one line each
};

}  // namespace vantrel::catalogue
