#pragma once
// The certificates a catalogue's signature must lead to: the system's CA
// bundle and the operator's own (Microsoft's roots, a company CA).

#include <filesystem>
#include <optional>

#include "catalogue/openssl_handles.h"

namespace vantrel::catalogue {

class TrustedRoots {
 public:
  // The system's bundle, and every certificate of the PEM file `extra` when
  // given; throws std::runtime_error naming the file when it holds none.
  explicit TrustedRoots(const std::optional<std::filesystem::path>& extra = std::nullopt);

  [[nodiscard]] X509_STORE* Store() const { return store_.get(); }

 private:
  StorePtr store_;
};

}  // namespace vantrel::catalogue
