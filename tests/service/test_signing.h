#pragma once
// Signed catalogue files made by the tests: a test CA and its signers, and
// catalogues shaped as Windows' signing tools shape them (a certificate trust
// list of file digests in an Authenticode PKCS #7 signature), with an RFC 3161
// timestamp or a PKCS #9 countersignature when asked.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/openssl_handles.h"

namespace vantrel::test {

using PrivateKey = std::unique_ptr<EVP_PKEY, catalogue::OpenSslFree<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, catalogue::OpenSslFree<X509_free>>;

struct Identity {
  Certificate certificate;
  const EVP_PKEY* key = nullptr;
};

// Seconds since 1970 of a UTC date.
std::int64_t UtcSeconds(int year, int month, int day);

// One set of keys per test process: RSA keys take a while to make.
class TestPki {
 public:
  TestPki();

  // The test CA, the root the service is told to trust.
  const Identity& Root() const { return root_; }
  // Issued by the test CA, valid from 2020 until ten years from now.
  const Identity& Signer() const { return signer_; }
  // Issued by the test CA, valid from 2015 to 2018 only.
  const Identity& ExpiredSigner() const { return expired_signer_; }
  // A timestamp authority under the test CA, valid 2010 to 2040.
  const Identity& TimestampAuthority() const { return tsa_; }
  // Issued by a CA nobody here trusts.
  const Identity& Stranger() const { return stranger_; }
  // Issued by the test CA, with a NUL inside its common name.
  const Identity& NulNamedSigner() const { return nul_named_; }
  // The root as PEM, for --trusted-roots.
  void WriteRootPem(const std::filesystem::path& file) const;
  // A certificate and its key as PEM files, for other signing tools.
  static void WritePem(const Identity& identity, const std::filesystem::path& certificate,
                       const std::filesystem::path& key);

 private:
  PrivateKey root_key_, signer_key_, tsa_key_, stranger_key_;
  Identity root_, signer_, expired_signer_, tsa_, stranger_root_, stranger_, nul_named_;
};

const TestPki& SharedPki();

enum class Timestamp { kNone, kRfc3161, kCounterSignature };

struct CatalogueRequest {
  const Identity* signer = nullptr;
  std::vector<std::filesystem::path> files = {};  // each listed by its Authenticode digest
  std::string digest = "sha256";                  // "sha1" or "sha256"
  Timestamp timestamp = Timestamp::kNone;
  std::int64_t timestamp_at = 0;                  // seconds since 1970
  std::string program_name = "Red Hat, Inc.";     // the publisher the signature names
  std::int64_t signing_time = 0;                  // the signer's own claim; 0: none
  bool timestamp_over_other_bytes = false;        // a timestamp that vouches for another signature
  bool digest_with_tag = false;  // the list's digest taken with its tag and length, as generic PKCS #7 would
};

// The catalogue's DER bytes.
std::string MakeCatalogue(const TestPki& pki, const CatalogueRequest& request);

// The digest in an Authenticode signature's indirect data (a signed PE file's,
// as osslsigncode extracts it), lower-case hex.
std::string IndirectDataDigest(const std::string& pkcs7_der);

}  // namespace vantrel::test
