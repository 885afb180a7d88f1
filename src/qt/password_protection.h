#pragma once
// Per-user protection of the saved password: libsodium's secretbox under a key
// kept in the desktop's Secret Service, or, where none runs, in a key file only
// the user can read.

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>
#include <memory>
#include <optional>

#include "client/saved_settings.h"

namespace vantrel {

// Where the protection key lives.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The stored key; nullopt when there is none yet or it cannot be read.
  virtual std::optional<QByteArray> Load() = 0;
  // False when the key cannot be stored.
  virtual bool Store(const QByteArray& key) = 0;
};

// A key file created with mode 0600.
class FileKeyStore final : public KeyStore {
 public:
  explicit FileKeyStore(QString path) : path_(std::move(path)) {}
  std::optional<QByteArray> Load() override;
  bool Store(const QByteArray& key) override;

 private:
  QString path_;
};

// The desktop's Secret Service (libsecret); unusable without a session bus.
class SecretServiceKeyStore final : public KeyStore {
 public:
  static bool Available();
  std::optional<QByteArray> Load() override;
  bool Store(const QByteArray& key) override;
};

// The Secret Service when a session bus runs, else the key file in the user's
// configuration folder.
std::unique_ptr<KeyStore> DefaultKeyStore();

class PasswordProtector final : public PasswordProtection {
 public:
  static constexpr std::string_view kPrefix = "vantrel-secretbox:";

  explicit PasswordProtector(std::unique_ptr<KeyStore> keys) : keys_(std::move(keys)) {}

  [[nodiscard]] std::string_view Prefix() const override { return kPrefix; }
  // Nonce followed by the sealed UTF-8 bytes; nullopt when no key can be had.
  std::optional<std::string> Protect(std::string_view password) override;
  // nullopt when the bytes were not sealed under this user's key.
  std::optional<std::string> Unprotect(std::string_view sealed) override;

 private:
  std::optional<QByteArray> Key(bool create);
  std::unique_ptr<KeyStore> keys_;
};

}  // namespace vantrel
