// Catalogue files (.cat) from anywhere: any bytes are a status with its
// reason, never a crash; only a file that is none of the signed kinds is unsigned.

#include <cstddef>
#include <cstdint>

#include "catalogue/signed_catalogue.h"
#include "catalogue/trust_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel::catalogue;
  static const TrustedRoots roots;
  const Bytes bytes(data, size);
  const CatalogueSignature signature = ReadSignedCatalogue(bytes, roots, 1'700'000'000);
  if (signature.status == SignatureStatus::kUnsigned) __builtin_trap();  // a file that is there is signed or not sound
  if (signature.status != SignatureStatus::kTrusted && signature.problem.empty()) __builtin_trap();  // says why
  try {
    (void)ReadTrustList(bytes);
  } catch (const DerError& error) {
    if (std::string_view(error.what()).empty()) __builtin_trap();
  }
  return 0;
}
