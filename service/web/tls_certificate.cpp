#include "web/tls_certificate.h"

#include <gnutls/x509.h>

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace vantrel::service {
namespace {

std::string ReadPem(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) throw std::runtime_error(file.string() + " is empty");
  return text;
}

gnutls_datum_t Datum(std::string& text) {
  return {reinterpret_cast<unsigned char*>(text.data()), static_cast<unsigned>(text.size())};
}

void Check(int result, const std::filesystem::path& file, const std::string& what) {
  if (result < 0) throw std::runtime_error(file.string() + " (" + what + "): " + gnutls_strerror(result));
}

}  // namespace

struct TlsCertificate::Pair {
  static constexpr unsigned kMaxChain = 16;
  std::array<gnutls_pcert_st, kMaxChain> chain{};
  unsigned length = 0;
  gnutls_privkey_t key = nullptr;

  Pair(const std::filesystem::path& chain_file, const std::filesystem::path& key_file) {
    std::string chain_text = ReadPem(chain_file);
    std::string key_text = ReadPem(key_file);
    gnutls_datum_t chain_datum = Datum(chain_text);
    gnutls_datum_t key_datum = Datum(key_text);

    // The credentials check that the key belongs to the first certificate.
    gnutls_certificate_credentials_t check = nullptr;
    gnutls_certificate_allocate_credentials(&check);
    const int matched = gnutls_certificate_set_x509_key_mem2(check, &chain_datum, &key_datum, GNUTLS_X509_FMT_PEM,
                                                            nullptr, 0);
    gnutls_certificate_free_credentials(check);
    Check(matched, key_file, "with " + chain_file.string());

    length = kMaxChain;
    Check(gnutls_pcert_list_import_x509_raw(chain.data(), &length, &chain_datum, GNUTLS_X509_FMT_PEM, 0), chain_file,
          "certificate chain");
    if (const int result = gnutls_privkey_init(&key); result < 0) {
      Release();
      Check(result, key_file, "private key");
    }
    if (const int result = gnutls_privkey_import_x509_raw(key, &key_datum, GNUTLS_X509_FMT_PEM, nullptr, 0);
        result < 0) {
      Release();
      Check(result, key_file, "private key");
    }
  }
  ~Pair() { Release(); }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  void Release() {
    for (unsigned i = 0; i < length; ++i) gnutls_pcert_deinit(&chain[i]);
    length = 0;
    if (key) gnutls_privkey_deinit(key);
    key = nullptr;
  }
};

TlsCertificate::TlsCertificate(std::filesystem::path chain_file, std::filesystem::path key_file)
    : chain_file_(std::move(chain_file)), key_file_(std::move(key_file)) {
  Reload();
}

TlsCertificate::~TlsCertificate() = default;

void TlsCertificate::Reload() {
  auto pair = std::make_unique<Pair>(chain_file_, key_file_);
  const std::lock_guard lock(mutex_);
  current_ = pair.get();
  pairs_.push_back(std::move(pair));
}

void TlsCertificate::Select(gnutls_pcert_st** chain, unsigned* length, gnutls_privkey_t* key) const {
  const std::lock_guard lock(mutex_);
  *chain = current_->chain.data();
  *length = current_->length;
  *key = current_->key;
}

}  // namespace vantrel::service
