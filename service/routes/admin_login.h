#pragma once
// The administrators' login: HTTP Basic against Argon2id hashes from the
// --admin-users file. Names and passwords are checked in constant time, an
// unknown name costs what a known one does, and a client address whose
// password was wrong waits longer after each failure (up to a minute) before
// it may try again. A login that succeeded is remembered for a while by a
// keyed digest, so that each page does not cost an Argon2 hash. The
// administrators may be replaced while requests run (the file read again).

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::service {

struct AdminUser {
  std::string name;
  std::string hash;  // "$argon2id$v=19$m=…"
};

// "NAME:HASH" lines; blank lines and lines starting with '#' are skipped.
// Throws std::runtime_error naming the file and line at fault.
std::vector<AdminUser> ReadAdminUsers(const std::filesystem::path& file);

// The line for `name` with the Argon2id hash of `password`. Throws
// std::invalid_argument for a name the file cannot hold.
std::string AdminUserLine(std::string_view name, std::string_view password);

class AdminLogin {
 public:
  enum class Verdict { kAdmitted, kRefused, kMalformed, kTooSoon };
  struct Outcome {
    Verdict verdict = Verdict::kRefused;
    std::string name;                    // the administrator admitted
    std::chrono::seconds retry_after{0};  // kTooSoon: when the address may try again
  };

  explicit AdminLogin(std::vector<AdminUser> users);
  // `authorization` is the header as sent; `client` the client's address.
  Outcome Check(std::string_view authorization, const std::string& client);
  // Puts `users` in force; the logins remembered are forgotten.
  void Replace(std::vector<AdminUser> users);

 private:
  using Digest = std::array<unsigned char, 32>;
  struct Failures {
    int count = 0;
    std::chrono::steady_clock::time_point until;
  };
  struct Remembered {
    Digest digest{};
    std::string name;
    std::chrono::steady_clock::time_point until;
  };
  // The administrators in force, replaced whole.
  struct Accounts {
    std::vector<AdminUser> users;
    std::vector<Digest> name_digests;
  };

  [[nodiscard]] Digest Keyed(std::string_view text) const;
  [[nodiscard]] std::shared_ptr<const Accounts> AccountsOf(std::vector<AdminUser> users) const;
  // The user's index, or users.size() (checking against a decoy hash) when no name matches.
  [[nodiscard]] std::size_t UserNamed(const Accounts& accounts, std::string_view name) const;
  // Under `verifying_`.
  bool Verify(const Accounts& accounts, std::size_t user, std::string_view password);
  std::optional<std::string> Remembers(const Digest& credentials);
  void Failed(const std::string& client);

  std::array<unsigned char, 32> key_{};  // of this process, for the digests
  std::string decoy_hash_;

  std::mutex verifying_;  // one Argon2 hash at a time: each takes 64 MiB
  std::mutex state_;      // guards what follows
  std::shared_ptr<const Accounts> accounts_;
  std::map<std::string, Failures> failures_;  // by client address
  std::vector<Remembered> remembered_;
};

}  // namespace vantrel::service
