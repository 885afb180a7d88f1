#pragma once
// The certificates a catalogue's signature must lead to: the system's CA
// bundle and the operator's own (Microsoft's roots, a company CA).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct x509_store_st;  // OpenSSL's X509_STORE, seen by the catalogue's own sources alone

namespace vantrel::catalogue {

class TrustedRoots {
 public:
  // The system's bundle, and every certificate of the PEM file `extra` when
  // given; throws std::runtime_error naming the file when it holds none.
  explicit TrustedRoots(const std::optional<std::filesystem::path>& extra = std::nullopt);

  [[nodiscard]] x509_store_st* Store() const { return store_.get(); }
  // A digest of the roots as read (the system's bundle and the operator's
  // file): a package checked under other roots is checked again.
  [[nodiscard]] const std::string& Fingerprint() const { return fingerprint_; }

 private:
  struct StoreFree {
    void operator()(x509_store_st* store) const;
  };
  std::unique_ptr<x509_store_st, StoreFree> store_;
  std::string fingerprint_;
};

}  // namespace vantrel::catalogue
