#pragma once
// The one seam between the inventory and a registry source. Its four operations
// keep the success/failure contract of the Windows ANSI registry calls, so the
// inventory above it is written once and behaves the same on every source.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace vantrel {

using RegKey = std::uint64_t;
using RegStatus = long;

inline constexpr RegKey kHkeyLocalMachine = 0x80000002;

inline constexpr RegStatus kRegSuccess = 0;
inline constexpr RegStatus kRegFileNotFound = 2;
inline constexpr RegStatus kRegInvalidHandle = 6;
inline constexpr RegStatus kRegInvalidParameter = 87;
inline constexpr RegStatus kRegMoreData = 234;
inline constexpr RegStatus kRegNoMoreItems = 259;

inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyClassRootFirstOpen = 0x3F;

enum RegType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegDwordBigEndian = 5,
  kRegLink = 6,
  kRegMultiSz = 7,
  kRegResourceList = 8,
  kRegQword = 11,
};

constexpr bool IsStringType(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Texts cross this interface as bytes in the ANSI code page.
class RegistryProvider {
 public:
  virtual ~RegistryProvider() = default;

  // Opens `path` (components separated by '\') below `parent`.
  virtual RegStatus OpenKey(RegKey parent, std::string_view path, std::uint32_t access,
                            RegKey& opened) = 0;

  // Writes the NUL-terminated name of subkey `index` into `name`. `size` is the
  // buffer size in characters going in, the name length coming out. A name that
  // does not fit together with its NUL fails with kRegMoreData.
  virtual RegStatus EnumKey(RegKey key, std::uint32_t index, std::span<char> name,
                            std::uint32_t& size) = 0;

  // Reads a value (the empty name is the default value). `size` is the buffer
  // size going in and the data size coming out; data larger than the buffer
  // fails with kRegMoreData and leaves the buffer untouched.
  virtual RegStatus QueryValue(RegKey key, std::string_view name, std::uint32_t& type,
                               std::span<std::byte> data, std::uint32_t& size) = 0;

  virtual RegStatus CloseKey(RegKey key) = 0;
};

// Owns one open key and closes it when it goes out of scope.
class ScopedKey {
 public:
  ScopedKey() = default;
  ScopedKey(RegistryProvider& provider, RegKey parent, std::string_view path,
            std::uint32_t access = kKeyRead)
      : provider_(&provider) {
    status_ = provider.OpenKey(parent, path, access, key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  ScopedKey(ScopedKey&& other) noexcept { *this = std::move(other); }
  ScopedKey& operator=(ScopedKey&& other) noexcept {
    if (this != &other) {
      Close();
      provider_ = other.provider_;
      key_ = other.key_;
      status_ = other.status_;
      other.provider_ = nullptr;
    }
    return *this;
  }
  ~ScopedKey() { Close(); }

  [[nodiscard]] bool IsOpen() const { return provider_ != nullptr && status_ == kRegSuccess; }
  [[nodiscard]] RegStatus Status() const { return status_; }
  [[nodiscard]] RegKey Get() const { return key_; }

  void Close() {
    if (IsOpen()) provider_->CloseKey(key_);
    provider_ = nullptr;
  }

 private:
  RegistryProvider* provider_ = nullptr;
  RegKey key_ = 0;
  RegStatus status_ = kRegInvalidHandle;
};

}  // namespace vantrel
