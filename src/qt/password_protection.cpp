/*
 * Seals the saved password with libsodium's secretbox under a random per-user key.
 * PasswordProtector gets the key from its KeyStore, creating and storing a new one only when
 * protecting. DefaultKeyStore picks the Secret Service when a session bus answers a lookup without
 * error, and otherwise a key file in the application's configuration folder. Both stores return a
 * key only when it is exactly the secretbox key size.
 */
#include "qt/password_protection.h"

#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>

namespace vantrel {
namespace {

constexpr int kKeySize = crypto_secretbox_KEYBYTES;

const SecretSchema* KeySchema() {
  // Items are found by one string attribute, purpose = password-key; the schema is built once and
  // shared by every lookup and store.
  static const SecretSchema schema = {
      "org.vantrel.PasswordKey", SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct GErrorFree {
  // Lets unique_ptr free a GError with g_error_free; unique_ptr never calls the deleter on a null
  // error.
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

std::optional<QByteArray> FileKeyStore::Load() {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray key = file.readAll();
  // A file of any other length counts as having no key.
  if (key.size() != kKeySize) return std::nullopt;
  return key;
}

bool FileKeyStore::Store(const QByteArray& key) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // QSaveFile writes a temporary file and replaces the key file only on commit, so a failed write
  // leaves any old key in place.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Only the user may read the key, before any byte of it is written.
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
  file.write(key);
  return file.commit();
}

// Checks only that a bus address is set; DefaultKeyStore probes for the service itself.
bool SecretServiceKeyStore::Available() { return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"); }

std::optional<QByteArray> SecretServiceKeyStore::Load() {
  GError* raw_error = nullptr;
  gchar* text = secret_password_lookup_sync(KeySchema(), nullptr, &raw_error, "purpose", "password-key", nullptr);
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (error || text == nullptr) return std::nullopt;
  // The key is stored as Base64 text, because the store holds secrets as strings.
  const QByteArray key = QByteArray::fromBase64(QByteArray(text));
  secret_password_free(text);
  if (key.size() != kKeySize) return std::nullopt;
  return key;
}

bool SecretServiceKeyStore::Store(const QByteArray& key) {
  GError* raw_error = nullptr;
  const QByteArray text = key.toBase64();
  const gboolean stored = secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT, "Vantrel password key",
                                                     text.constData(), nullptr, &raw_error, "purpose",
                                                     "password-key", nullptr);
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  // Fails on a false result or on any reported error.
  return stored && !error;
}

std::unique_ptr<KeyStore> DefaultKeyStore() {
  if (SecretServiceKeyStore::Available()) {
    auto service = std::make_unique<SecretServiceKeyStore>();
    // A bus without a Secret Service answers the first lookup with an error.
    GError* raw_error = nullptr;
    // The probe's result is discarded and only an error rules the service out, so a lookup that
    // finds no key still counts as available.
    gchar* probe = secret_password_lookup_sync(KeySchema(), nullptr, &raw_error, "purpose", "password-key", nullptr);
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    if (probe != nullptr) secret_password_free(probe);
    if (!error) return service;
  }
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  return std::make_unique<FileKeyStore>(folder + "/password.key");
}

std::optional<QByteArray> PasswordProtector::Key(bool create) {
  // sodium_init must succeed before key generation or sealing, and may be called again on each
  // use.
  if (sodium_init() < 0) return std::nullopt;
  // An existing key always wins; a new one is made only when create is set and none loads.
  if (auto key = keys_->Load()) return key;
  if (!create) return std::nullopt;
  QByteArray key(kKeySize, '\0');
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
  // A key that cannot be stored is not used, so nothing is sealed under a key that would be lost.
  if (!keys_->Store(key)) return std::nullopt;
  return key;
}

std::optional<std::string> PasswordProtector::Protect(std::string_view password) {
  const auto key = Key(true);
  if (!key) return std::nullopt;
  // The output is the nonce, then the MAC, then ciphertext as long as the password. For example, a
  // 10-byte password with a 24-byte nonce and a 16-byte MAC gives 50 bytes.
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  // A fresh random nonce on each call means sealing the same password twice gives different bytes.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                        password.size(), nonce, reinterpret_cast<const unsigned char*>(key->constData()));
  return sealed;
}

std::optional<std::string> PasswordProtector::Unprotect(std::string_view sealed) {
  // Anything shorter cannot hold a nonce and a MAC.
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  // Unprotect never creates a key; without one, nothing can be opened.
  const auto key = Key(false);
  if (!key) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  // For example, 50 sealed bytes give cipher_size 26 and a 10-byte plain text.
  const std::size_t cipher_size = sealed.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(cipher_size - crypto_secretbox_MACBYTES, '\0');
  // A failed MAC check, from a different key or altered bytes, gives nullopt.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 cipher_size, nonce, reinterpret_cast<const unsigned char*>(key->constData())) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace vantrel
