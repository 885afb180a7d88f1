#pragma once
// The certificates a catalogue's signature must lead to: the system's CA
// bundle and the operator's own (Microsoft's roots, a company CA).

#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/openssl_handles.h"

namespace vantrel::catalogue {

class TrustedRoots {
 public:
  // The system's bundle, and every certificate of the PEM file `extra` when
  // given; throws std::runtime_error naming the file when it holds none.
  explicit TrustedRoots(const std::optional<std::filesystem::path>& extra = std::nullopt);

  [[nodiscard]] X509_STORE* Store() const { return store_.get(); }
  // A digest of the roots as read (the system's bundle and the operator's
  // file): a package checked under other roots is checked again.
  [[nodiscard]] const std::string& Fingerprint() const { return fingerprint_; }

 private:
  StorePtr store_;
  std::string fingerprint_;
};

}  // namespace vantrel::catalogue
