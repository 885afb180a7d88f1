#pragma once
// The content of a catalogue file: a certificate trust list whose subjects
// are the digests of the package's files.

#include <map>
#include <set>
#include <string>

#include "catalogue/der_reader.h"

namespace vantrel::catalogue {

struct TrustList {
  // The members' digests in lower-case hex, by digest ("sha1", "sha256").
  std::map<std::string, std::set<std::string>> members;
  // The digests used, "sha1" or "sha256" (or both, joined by "+").
  [[nodiscard]] std::string Digests() const;
};

// Reads the list from its DER encoding (the SEQUENCE, tag included); throws
// DerError when it is no trust list.
TrustList ReadTrustList(Bytes der);

// "sha1" for 1.3.14.3.2.26, "sha256" for 2.16.840.1.101.3.4.2.1, … ; empty
// for a digest no catalogue uses.
std::string DigestName(std::string_view dotted_oid);

}  // namespace vantrel::catalogue
