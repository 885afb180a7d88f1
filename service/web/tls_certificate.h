#pragma once
// The service's TLS certificate chain and key, read from PEM files and read
// again on request (SIGHUP), for connections that start afterwards.

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace vantrel::service {

class TlsCertificate {
 public:
  // Throws std::runtime_error naming the file at fault.
  TlsCertificate(std::filesystem::path chain_file, std::filesystem::path key_file);
  ~TlsCertificate();
  TlsCertificate(const TlsCertificate&) = delete;
  TlsCertificate& operator=(const TlsCertificate&) = delete;

  // Reads both files again; on failure throws and keeps the current pair.
  void Reload();

  // For GnuTLS's certificate callback: the current chain and key, valid for
  // the life of this object.
  void Select(gnutls_pcert_st** chain, unsigned* length, gnutls_privkey_t* key) const;

 private:
  struct Pair;
  std::filesystem::path chain_file_;
  std::filesystem::path key_file_;
  mutable std::mutex mutex_;
  Pair* current_ = nullptr;
  // Every pair read stays alive: a handshake in flight may still use one, and
  // each is a few KiB.
  std::vector<std::unique_ptr<Pair>> pairs_;
};

}  // namespace vantrel::service
