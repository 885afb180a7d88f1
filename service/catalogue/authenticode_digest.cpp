#include "catalogue/authenticode_digest.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <optional>
#include <vector>

#include "catalogue/openssl_handles.h"
#include "catalogue/package_archive.h"

namespace vantrel::catalogue {
namespace {

std::uint32_t Le(Bytes bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

// The ranges of a PE image that its image hash leaves out: the checksum, the
// certificate table's directory entry, and the table itself.
struct PeLayout {
  std::size_t checksum = 0;
  std::size_t certificate_entry = 0;
  std::size_t hashed_end = 0;  // where the certificate table begins, else the end
};

std::optional<PeLayout> PeLayoutOf(Bytes image) {
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
  const std::size_t pe = Le(image, 0x3C, 4);
  const std::size_t optional_header = pe + 24;
  if (pe > image.size() || image.size() - pe < 24 + 2 || Le(image, pe, 4) != 0x00004550) return std::nullopt;
  const std::uint32_t magic = Le(image, optional_header, 2);
  if (magic != 0x10B && magic != 0x20B) return std::nullopt;
  const std::size_t directories = optional_header + (magic == 0x10B ? 96 : 112);
  const std::size_t directory_count_at = directories - 4;
  const std::size_t certificate_entry = directories + 4 * 8;
  if (certificate_entry + 8 > image.size() || Le(image, directory_count_at, 4) < 5) return std::nullopt;
  PeLayout layout{optional_header + 64, certificate_entry, image.size()};
  const std::size_t table = Le(image, certificate_entry, 4);
  const std::size_t table_size = Le(image, certificate_entry + 4, 4);
  if (table != 0 && table_size != 0 && table >= certificate_entry + 8 && table <= image.size()) {
    layout.hashed_end = table;
  }
  return layout;
}

const EVP_MD* MdOf(std::string_view digest) {
  const EVP_MD* md = EVP_get_digestbyname(std::string(digest).c_str());
  if (md == nullptr) throw PackageError("the digest " + std::string(digest) + " is not available");
  return md;
}

}  // namespace

std::string AuthenticodeDigest(Bytes bytes, std::string_view digest) {
  const DigestContextPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), MdOf(digest), nullptr) != 1) throw PackageError("a digest failed");
  const auto add = [&](std::size_t from, std::size_t to) {
    EVP_DigestUpdate(context.get(), bytes.data() + from, to - from);
  };
  if (const auto pe = PeLayoutOf(bytes)) {
    add(0, pe->checksum);
    add(pe->checksum + 4, pe->certificate_entry);
    add(pe->certificate_entry + 8, pe->hashed_end);
    // An unsigned image is hashed as signing would leave it: padded with zeros to eight bytes.
    if (pe->hashed_end == bytes.size() && bytes.size() % 8 != 0) {
      static constexpr std::array<std::uint8_t, 8> kZeros{};
      EVP_DigestUpdate(context.get(), kZeros.data(), 8 - bytes.size() % 8);
    }
  } else {
    add(0, bytes.size());
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), value.data(), &size);
  return LowerHex(std::span(value).first(size));
}

std::string AuthenticodeDigest(const std::filesystem::path& file, std::string_view digest) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PackageError(file.string() + ": cannot be read");
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw PackageError(file.string() + ": cannot be read");
  return AuthenticodeDigest(Bytes(bytes), digest);
}

}  // namespace vantrel::catalogue
