/*
 * Loads a PEM certificate chain and its private key into GnuTLS structures and hands them to
 * handshakes through Select. Reload builds and checks a new pair outside the lock, then swaps it
 * in under the mutex. The replaced pair is kept in retired_ for a minute, because Select returns
 * raw pointers into it that a handshake may still use. Reload refuses a certificate that is
 * expired, not yet valid, unable to sign, or naming none of the server names.
 */
#include "web/tls_certificate.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <array>
#include <ctime>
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

// The datum points into `text` without copying it, so the string must outlive every call that
// receives the datum.
gnutls_datum_t Datum(std::string& text) {
  return {reinterpret_cast<unsigned char*>(text.data()), static_cast<unsigned>(text.size())};
}

void Check(int result, const std::filesystem::path& file, const std::string& what) {
  // GnuTLS reports errors as negative codes; zero and above pass.
  if (result < 0) throw std::runtime_error(file.string() + " (" + what + "): " + gnutls_strerror(result));
}

// Longer than any handshake may last: the head deadline closes slower ones.
constexpr std::chrono::minutes kRetiredPairKept{1};

std::string UtcDate(time_t when) {
  char text[32];
  tm parts{};
  gmtime_r(&when, &parts);
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

// Why clients would refuse `certificate` for `names`; empty when they would not.
std::string Unacceptable(gnutls_x509_crt_t certificate, const std::vector<std::string>& names) {
  const time_t now = std::time(nullptr);
  // -1 means the time could not be read, and the certificate is not refused for it.
  if (const time_t end = gnutls_x509_crt_get_expiration_time(certificate); end != -1 && end < now) {
    return "the certificate expired on " + UtcDate(end);
  }
  if (const time_t start = gnutls_x509_crt_get_activation_time(certificate); start != -1 && start > now) {
    return "the certificate is not valid before " + UtcDate(start);
  }
  unsigned usage = 0;
  // Without the extension any use is allowed.
  if (gnutls_x509_crt_get_key_usage(certificate, &usage, nullptr) >= 0 && (usage & GNUTLS_KEY_DIGITAL_SIGNATURE) == 0) {
    return "the certificate may not sign a handshake (no digitalSignature key usage)";
  }
  // An empty name list accepts any certificate. Bracketed IPv6 names are unwrapped, so "[::1]" is
  // checked as "::1".
  const bool named = names.empty() || std::ranges::any_of(names, [certificate](std::string name) {
    if (name.starts_with('[')) name = name.substr(1, name.size() - 2);
    return gnutls_x509_crt_check_hostname2(certificate, name.c_str(), 0) != 0;
  });
  if (!named) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return "the certificate names none of the server names (" + list + ")";
  }
  return {};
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
    // These credentials serve only the key match check and are freed before its result is looked
    // at.
    gnutls_certificate_allocate_credentials(&check);
    const int matched = gnutls_certificate_set_x509_key_mem2(check, &chain_datum, &key_datum, GNUTLS_X509_FMT_PEM,
                                                            nullptr, 0);
    gnutls_certificate_free_credentials(check);
    Check(matched, key_file, "with " + chain_file.string());

    // In and out: the capacity going in, the number of certificates imported coming out.
    length = kMaxChain;
    Check(gnutls_pcert_list_import_x509_raw(chain.data(), &length, &chain_datum, GNUTLS_X509_FMT_PEM, 0), chain_file,
          "certificate chain");
    if (const int result = gnutls_privkey_init(&key); result < 0) {
      // The constructor is about to throw, so ~Pair will not run; Release frees the chain already
      // imported.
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
    // Reset so that a further Release frees nothing twice.
    length = 0;
    if (key) gnutls_privkey_deinit(key);
    key = nullptr;
  }
};

TlsCertificate::TlsCertificate(std::filesystem::path chain_file, std::filesystem::path key_file,
                               std::vector<std::string> server_names)
    : chain_file_(std::move(chain_file)), key_file_(std::move(key_file)), server_names_(std::move(server_names)),
      current_(std::make_unique<Pair>(chain_file_, key_file_)) {}

TlsCertificate::~TlsCertificate() = default;

void TlsCertificate::Reload() {
  // Built and checked before the lock is taken, so handshakes keep using the current pair
  // meanwhile, and a failure leaves that pair in place.
  auto pair = std::make_unique<Pair>(chain_file_, key_file_);
  gnutls_x509_crt_t leaf = nullptr;
  // Only the first certificate, the leaf, is checked.
  Check(gnutls_pcert_export_x509(&pair->chain[0], &leaf), chain_file_, "certificate");
  const std::string problem = Unacceptable(leaf, server_names_);
  gnutls_x509_crt_deinit(leaf);
  if (!problem.empty()) throw std::runtime_error(chain_file_.string() + ": " + problem);

  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard lock(mutex_);
  // Pairs retired for over a minute are freed only here, at the next Reload after their minute is
  // up.
  std::erase_if(retired_, [now](const Retired& old) { return now - old.since > kRetiredPairKept; });
  retired_.push_back({std::move(current_), now});
  current_ = std::move(pair);
}

void TlsCertificate::Select(gnutls_pcert_st** chain, unsigned* length, gnutls_privkey_st** key) const {
  // The returned pointers stay valid while this pair is current, and for at least a minute after
  // it is retired.
  const std::lock_guard lock(mutex_);
  *chain = current_->chain.data();
  *length = current_->length;
  *key = current_->key;
}

}  // namespace vantrel::service
