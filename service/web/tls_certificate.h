#pragma once
// The service's TLS certificate chain and key, read from PEM files and read
// again on request (SIGHUP), for connections that start afterwards. A pair
// read again must be one clients can accept: in its validity period, named
// for one of the service's host names and able to sign a handshake.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// GnuTLS's types, known here by name only: the library is the web server's own.
struct gnutls_pcert_st;
struct gnutls_privkey_st;

namespace vantrel::service {

class TlsCertificate {
 public:
  // Throws std::runtime_error naming the file at fault. `server_names` are
  // Host names as served ("[::1]" in brackets); a pair read again must cover one.
  TlsCertificate(std::filesystem::path chain_file, std::filesystem::path key_file,
                 std::vector<std::string> server_names = {});
  ~TlsCertificate();
  TlsCertificate(const TlsCertificate&) = delete;
  TlsCertificate& operator=(const TlsCertificate&) = delete;

  // Reads both files again; on failure, or for a pair clients would refuse,
  // throws and keeps the current pair.
  void Reload();

  // For GnuTLS's certificate callback: the current chain and key, valid for
  // the life of this object.
  void Select(gnutls_pcert_st** chain, unsigned* length, gnutls_privkey_st** key) const;

 private:
  struct Pair;
  // A replaced pair, kept while a handshake that began with it may run.
  struct Retired {
    std::unique_ptr<Pair> pair;
    std::chrono::steady_clock::time_point since;
  };
  std::filesystem::path chain_file_;
  std::filesystem::path key_file_;
  std::vector<std::string> server_names_;
  mutable std::mutex mutex_;
  std::unique_ptr<Pair> current_;
  std::vector<Retired> retired_;
};

}  // namespace vantrel::service
