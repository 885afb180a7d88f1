#pragma once
// A catalogue file (.cat) checked as Windows checks it: the Authenticode
// signature over its trust list, the signer's chain at the time a
// countersignature or timestamp vouches for, and the digests it lists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/der_reader.h"
#include "catalogue/trust_list.h"
#include "catalogue/trusted_roots.h"

namespace vantrel::catalogue {

enum class SignatureStatus {
  kTrusted,    // a sound signature whose chain ends at a trusted root
  kUntrusted,  // a sound signature, but its chain does not end at a trusted root (or has lapsed)
  kInvalid,    // a signature or a file that does not match; never offered
  kUnsigned    // no catalogue
};

// "trusted", "untrusted", "invalid", "unsigned".
std::string_view SignatureStatusName(SignatureStatus status);
// The status of a stored name; anything else is unsigned.
SignatureStatus SignatureStatusOf(std::string_view name);

struct CatalogueSignature {
  SignatureStatus status = SignatureStatus::kUnsigned;
  std::string problem;    // why the status is not "trusted", in words
  std::string signer;     // the signing certificate's common name
  std::string publisher;  // the program name the signature gives, else the signer's organisation
  // Seconds since 1970: when a verified timestamp or countersignature says it
  // was signed, else when the signer says so.
  std::optional<std::int64_t> signed_at;
  // When a trusted signature without a timestamp lapses with its chain: it
  // must be checked again from then on.
  std::optional<std::int64_t> recheck_at;
  TrustList list;
};

// Reads and checks the bytes of a catalogue file against `roots`, at `now`
// unless a timestamp says when it was signed. Never throws for what the
// bytes hold: a file that is no sound catalogue is kInvalid with the reason.
CatalogueSignature ReadSignedCatalogue(Bytes file, const TrustedRoots& roots, std::int64_t now);

}  // namespace vantrel::catalogue
