#include "catalogue/authenticode_digest.h"

#include <openssl/evp.h>

#include <algorithm>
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
  std::uint64_t checksum = 0;
  std::uint64_t certificate_entry = 0;
  std::uint64_t hashed_end = 0;  // where the certificate table begins, else the end
};

// Every header a PE image has lies within its first 64 KiB.
constexpr std::size_t kHeaderBytes = 64 * 1024;

// The layout from the file's first bytes, `header`, and its size; nullopt for a file that is no PE image.
std::optional<PeLayout> PeLayoutOf(Bytes header, std::uint64_t size) {
  if (header.size() < 0x40 || header[0] != 'M' || header[1] != 'Z') return std::nullopt;
  const std::size_t pe = Le(header, 0x3C, 4);
  const std::size_t optional_header = pe + 24;
  if (pe > header.size() || header.size() - pe < 24 + 2 || Le(header, pe, 4) != 0x00004550) return std::nullopt;
  const std::uint32_t magic = Le(header, optional_header, 2);
  if (magic != 0x10B && magic != 0x20B) return std::nullopt;
  const std::size_t directories = optional_header + (magic == 0x10B ? 96 : 112);
  const std::size_t directory_count_at = directories - 4;
  const std::size_t certificate_entry = directories + 4 * 8;
  if (certificate_entry + 8 > header.size() || Le(header, directory_count_at, 4) < 5) return std::nullopt;
  PeLayout layout{optional_header + 64, certificate_entry, size};
  const std::uint64_t table = Le(header, certificate_entry, 4);
  const std::uint64_t table_size = Le(header, certificate_entry + 4, 4);
  if (table != 0 && table_size != 0 && table >= certificate_entry + 8 && table <= size) layout.hashed_end = table;
  return layout;
}

// What the digest covers: byte ranges [from, to) of the file, then zeros.
struct Coverage {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::size_t padding = 0;
};

Coverage CoverageOf(Bytes header, std::uint64_t size) {
  const auto pe = PeLayoutOf(header, size);
  if (!pe) return {{{0, size}}, 0};
  Coverage coverage{{{0, pe->checksum}, {pe->checksum + 4, pe->certificate_entry}, {pe->certificate_entry + 8, pe->hashed_end}}, 0};
  // An unsigned image is hashed as signing would leave it: padded with zeros to eight bytes.
  if (pe->hashed_end == size && size % 8 != 0) coverage.padding = 8 - size % 8;
  return coverage;
}

const EVP_MD* MdOf(std::string_view digest) {
  const EVP_MD* md = EVP_get_digestbyname(std::string(digest).c_str());
  if (md == nullptr) throw PackageError("the digest " + std::string(digest) + " is not available");
  return md;
}

// Feeds the covered bytes, as `read(offset, length, sink)` gives them, and gives the digest in hex.
template <typename Read>
std::string DigestOf(std::string_view digest, const Coverage& coverage, Read&& read) {
  const DigestContextPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), MdOf(digest), nullptr) != 1) throw PackageError("a digest failed");
  const auto sink = [&](const std::uint8_t* bytes, std::size_t length) { EVP_DigestUpdate(context.get(), bytes, length); };
  for (const auto& [from, to] : coverage.ranges) read(from, to - from, sink);
  static constexpr std::array<std::uint8_t, 8> kZeros{};
  sink(kZeros.data(), coverage.padding);
  std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), value.data(), &size);
  return LowerHex(std::span(value).first(size));
}

}  // namespace

std::string AuthenticodeDigest(const std::filesystem::path& file, std::string_view digest) {
  std::ifstream in(file, std::ios::binary);
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(file, error);
  if (!in || error) throw PackageError(file.string() + ": cannot be read");
  std::vector<std::uint8_t> buffer(kHeaderBytes);
  in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  const Coverage coverage = CoverageOf(Bytes(buffer).first(static_cast<std::size_t>(in.gcount())), size);
  in.clear();
  // Streamed a buffer at a time: drivers and libraries run to hundreds of MiB.
  return DigestOf(digest, coverage, [&](std::uint64_t from, std::uint64_t length, const auto& sink) {
    in.seekg(static_cast<std::streamoff>(from));
    while (length > 0 && in) {
      in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(std::min<std::uint64_t>(length, buffer.size())));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;
      sink(buffer.data(), got);
      length -= got;
    }
    if (length > 0) throw PackageError(file.string() + ": cannot be read (it changed while it was read)");
  });
}

}  // namespace vantrel::catalogue
