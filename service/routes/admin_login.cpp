/*
 * Reads and writes the administrators' file and checks HTTP Basic logins against it.
 * ReadAdminUsers and AdminUserLine hold names to ValidName and hashes to Argon2id. AdminLogin
 * keeps the accounts behind a shared pointer that Replace swaps whole, a per-process random key
 * for digests, waits per failing address and a short list of remembered logins, all guarded by
 * state_. Check looks in the remembered list first; then, under verifying_, it checks the
 * address's wait, finds the user by keyed digest, verifies the password, and records either a
 * failure or a remembered login.
 */
#include "routes/admin_login.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace vantrel::service {
namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr auto kRemembered = std::chrono::minutes(10);
constexpr std::size_t kMaxRemembered = 32;
constexpr auto kLongestWait = std::chrono::seconds(60);
// Addresses whose failures are kept at most; the oldest go first.
constexpr std::size_t kMaxFailingAddresses = 10000;

// sodium_init returns 0 when it starts the library and 1 when already started, so each entry point
// may call this.
void StartSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

// Printable ASCII without ':' or spaces: what a Basic login and the file can both carry.
bool ValidName(std::string_view name) {
  // Example: "admin" passes, "ad min", "a:b" and a 65-byte name fail. c > ' ' rejects spaces and
  // control characters, and bytes from 0x80 fail whether char is signed or not.
  return !name.empty() && name.size() <= kMaxNameBytes &&
         std::ranges::all_of(name, [](char c) { return c > ' ' && c < 0x7F && c != ':'; });
}

std::string HashOf(std::string_view password) {
  // crypto_pwhash_str writes a NUL-terminated string into this buffer, which the return converts
  // up to the NUL.
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("out of memory for the password hash");
  }
  return hash;
}

// "Basic base64(name:password)" as its two parts; nullopt for anything else.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header) {
  // The scheme is matched case-insensitively, and at least one character must follow it.
  constexpr std::string_view kScheme = "basic ";
  if (header.size() <= kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return std::nullopt;
  }
  std::string_view encoded = header.substr(kScheme.size());
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  // Base64 decodes to fewer bytes than it has characters, so the encoded length is room enough;
  // `length` gets the decoded size.
  std::string decoded(encoded.size(), '\0');
  std::size_t length = 0;
  if (encoded.empty() || sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                                           encoded.data(), encoded.size(), nullptr, &length, nullptr,
                                           sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  decoded.resize(length);
  const std::size_t colon = decoded.find(':');
  // The name must be non-empty; the password is everything after the first colon, so "root:a:b"
  // gives "root" and "a:b".
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  return std::pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

}  // namespace

std::vector<AdminUser> ReadAdminUsers(const std::filesystem::path& file) {
  StartSodium();
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::vector<AdminUser> users;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Drops the carriage return of a file with CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const std::string where = file.string() + ":" + std::to_string(number) + ": ";
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) throw std::runtime_error(where + "not NAME:HASH");
    AdminUser user{line.substr(0, colon), line.substr(colon + 1)};
    if (!ValidName(user.name)) throw std::runtime_error(where + "a name is printable ASCII without ':' or spaces");
    // Besides the prefix, crypto_pwhash_str_needs_rehash returns -1 for a string it cannot parse
    // as a hash, so a damaged hash stops the start rather than failing at each login.
    if (!user.hash.starts_with(crypto_pwhash_argon2id_STRPREFIX) ||
        crypto_pwhash_str_needs_rehash(user.hash.c_str(), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) < 0) {
      throw std::runtime_error(where + "not an Argon2id hash (write one with 'vantrel-service hash-password')");
    }
    // Duplicate names are refused, so a name selects one account.
    if (std::ranges::any_of(users, [&](const AdminUser& u) { return u.name == user.name; })) {
      throw std::runtime_error(where + "'" + user.name + "' is named twice");
    }
    users.push_back(std::move(user));
  }
  // A file of only comments or blank lines names no one and is refused.
  if (users.empty()) throw std::runtime_error(file.string() + ": names no administrator");
  return users;
}

std::string AdminUserLine(std::string_view name, std::string_view password) {
  StartSodium();
  if (!ValidName(name)) throw std::invalid_argument("a name is printable ASCII without ':' or spaces, at most 64 bytes");
  return std::string(name) + ":" + HashOf(password);
}

AdminLogin::AdminLogin(std::vector<AdminUser> users) {
  StartSodium();
  // A new key each process, so digests, and the logins remembered by them, never outlast a
  // restart.
  randombytes_buf(key_.data(), key_.size());
  accounts_ = AccountsOf(std::move(users));
  // An unknown name is checked against this, so that it takes as long as a known one.
  std::array<unsigned char, 16> decoy{};
  randombytes_buf(decoy.data(), decoy.size());
  // Nobody knows the random bytes hashed, and Verify refuses an unknown name even if the decoy
  // matched.
  decoy_hash_ = HashOf(std::string_view(reinterpret_cast<const char*>(decoy.data()), decoy.size()));
}

AdminLogin::Digest AdminLogin::Keyed(std::string_view text) const {
  Digest digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     key_.data(), key_.size());
  return digest;
}

std::shared_ptr<const AdminLogin::Accounts> AdminLogin::AccountsOf(std::vector<AdminUser> users) const {
  auto accounts = std::make_shared<Accounts>();
  // name_digests[i] is the digest of users[i]; UserNamed relies on the same index.
  for (const AdminUser& user : users) accounts->name_digests.push_back(Keyed(user.name));
  accounts->users = std::move(users);
  return accounts;
}

void AdminLogin::Replace(std::vector<AdminUser> users) {
  // Digests are computed before taking the lock, so state_ is held only for the swap. Clearing
  // remembered_ stops a removed user or changed password from still being admitted.
  std::shared_ptr<const Accounts> accounts = AccountsOf(std::move(users));
  const std::lock_guard lock(state_);
  accounts_ = std::move(accounts);
  remembered_.clear();
}

std::size_t AdminLogin::UserNamed(const Accounts& accounts, std::string_view name) const {
  const Digest wanted = Keyed(name);
  std::size_t found = accounts.users.size();
  for (std::size_t i = 0; i < accounts.users.size(); ++i) {
    // Every user is compared, with no early exit, so the time taken does not depend on whether or
    // where the name matches.
    const bool same = sodium_memcmp(wanted.data(), accounts.name_digests[i].data(), wanted.size()) == 0;
    found = same ? i : found;
  }
  return found;
}

bool AdminLogin::Verify(const Accounts& accounts, std::size_t user, std::string_view password) {
  const bool known = user < accounts.users.size();
  const std::string& hash = known ? accounts.users[user].hash : decoy_hash_;
  // The hash is verified before `known` is tested, so an unknown name pays the full Argon2 cost,
  // and the decoy never admits anyone.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0 && known;
}

std::optional<std::string> AdminLogin::Remembers(const Digest& credentials) {
  const auto now = std::chrono::steady_clock::now();
  // Expired logins are pruned on each lookup.
  std::erase_if(remembered_, [now](const Remembered& r) { return r.until <= now; });
  std::optional<std::string> name;
  for (const Remembered& r : remembered_) {
    // Every entry is compared without stopping at a match.
    if (sodium_memcmp(r.digest.data(), credentials.data(), credentials.size()) == 0) name = r.name;
  }
  return name;
}

void AdminLogin::Failed(const std::string& client) {
  const auto now = std::chrono::steady_clock::now();
  // At the limit, expired waits are dropped first; if the map is still full it is cleared, so it
  // never holds more than kMaxFailingAddresses.
  if (failures_.size() >= kMaxFailingAddresses) {
    std::erase_if(failures_, [now](const auto& entry) { return entry.second.until <= now; });
    if (failures_.size() >= kMaxFailingAddresses) failures_.clear();
  }
  Failures& failures = failures_[client];
  failures.count = std::min(failures.count + 1, 7);
  // The wait doubles per failure: counts 1 to 6 wait 1, 2, 4, 8, 16 and 32 s; count 7 gives 64 s,
  // capped at 60.
  failures.until = now + std::min<std::chrono::seconds>(std::chrono::seconds(1 << (failures.count - 1)), kLongestWait);
}

AdminLogin::Outcome AdminLogin::Check(std::string_view authorization, const std::string& client) {
  const auto credentials = BasicCredentials(authorization);
  // A malformed header is neither a failure nor subject to the wait.
  if (!credentials) return {Verdict::kMalformed, {}, {}};
  const auto& [name, password] = *credentials;
  // One keyed digest of name and password together, so remembered_ holds no password.
  const Digest remembered_as = Keyed(name + '\0' + password);
  {
    const std::lock_guard lock(state_);
    // A remembered login skips the wait check and the Argon2 hash.
    if (auto remembered = Remembers(remembered_as)) return {Verdict::kAdmitted, std::move(*remembered), {}};
  }
  // Attempts wait their turn here, so that one address's attempts in parallel
  // each meet the wait its failures before them earned.
  const std::lock_guard verifying(verifying_);
  std::shared_ptr<const Accounts> accounts;
  {
    const std::lock_guard lock(state_);
    const auto now = std::chrono::steady_clock::now();
    // Checked under verifying_, so an attempt sees the failures recorded by the attempts of its
    // address that ran before it.
    if (const auto failing = failures_.find(client); failing != failures_.end() && failing->second.until > now) {
      return {Verdict::kTooSoon, {}, std::chrono::ceil<std::chrono::seconds>(failing->second.until - now)};
    }
    // Holding a copy keeps these accounts alive while Replace swaps in others during verification.
    accounts = accounts_;
  }
  const std::size_t user = UserNamed(*accounts, name);
  const bool admitted = Verify(*accounts, user, password);
  const std::lock_guard lock(state_);
  if (!admitted) {
    Failed(client);
    return {Verdict::kRefused, {}, {}};
  }
  // A success clears the address's failures, so its next mistake waits only 1 s.
  failures_.erase(client);
  // Not remembered past a replacement made meanwhile, which may have removed the name.
  if (accounts == accounts_) {
    // The oldest login is dropped, keeping remembered_ at most kMaxRemembered long.
    if (remembered_.size() >= kMaxRemembered) remembered_.erase(remembered_.begin());
    remembered_.push_back({remembered_as, name, std::chrono::steady_clock::now() + kRemembered});
  }
  return {Verdict::kAdmitted, name, {}};
}

}  // namespace vantrel::service
