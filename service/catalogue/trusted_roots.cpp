/*
 * Builds OpenSSL's X509_STORE from the system's default locations plus an optional PEM file. It
 * also records a fingerprint computed over the bytes of the system's default CA file and of that
 * PEM file, so a change to either root file changes the fingerprint.
 */
#include "catalogue/trusted_roots.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "catalogue/package_archive.h"

namespace vantrel::catalogue {

namespace {

// A file that cannot be opened reads as an empty string.
std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void TrustedRoots::StoreFree::operator()(x509_store_st* store) const { X509_STORE_free(store); }

TrustedRoots::TrustedRoots(const std::optional<std::filesystem::path>& extra) : store_(X509_STORE_new()) {
  if (!store_) throw std::runtime_error("out of memory for the trusted roots");
  // A machine without a bundle trusts the operator's roots alone.
  X509_STORE_set_default_paths(store_.get());
  // Clears errors left by missing default locations, which are not fatal.
  ERR_clear_error();
  if (extra && X509_STORE_load_file(store_.get(), extra->c_str()) != 1) {
    ERR_clear_error();
    throw std::runtime_error(extra->string() + ": no PEM certificates could be read");
  }
  // The NUL separates the two files' bytes before hashing. Only the default bundle file is read
  // here; any default CA directory is not part of the digest.
  fingerprint_ = Sha256OfBytes(FileBytes(X509_get_default_cert_file()) + '\0' + (extra ? FileBytes(*extra) : ""));
}

}  // namespace vantrel::catalogue
