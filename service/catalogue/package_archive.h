#pragma once
// A driver package as Windows' driver store takes it: an INF file with its
// catalogues and the files it names, in their folders, listed with sizes and
// SHA-256 digests and served as one zip archive, built once and kept.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::catalogue {

// A package larger than this is listed but never offered for download.
inline constexpr std::uintmax_t kMaxPackageBytes = std::uintmax_t{512} << 20;

class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A package whose files are no longer those the import read.
class PackageChanged : public PackageError {
 public:
  using PackageError::PackageError;
};

struct PackageFile {
  std::string path;  // relative to the package folder, with "/"
  std::uintmax_t size = 0;
  long long mtime = 0;
  std::string sha256;  // filled in by BuildPackageZip
  bool operator==(const PackageFile& other) const {
    return path == other.path && size == other.size && mtime == other.mtime;
  }
};

// The files `paths` (relative to `folder`) as they are now, sorted by path:
// those not there, or no regular file, or a symbolic link (so that nothing
// outside the folder enters a package), are left out. Throws PackageError
// when a path leads out of the folder or the files pass kMaxPackageBytes.
std::vector<PackageFile> ListPackage(const std::filesystem::path& folder, const std::vector<std::string>& paths);

struct PackageZip {
  std::string sha256;
  std::uintmax_t bytes = 0;
};

// Hashes every file and writes them to `zip` (through a temporary file, so a
// reader never sees half an archive); throws PackageError naming the file at fault.
PackageZip BuildPackageZip(const std::filesystem::path& folder, std::vector<PackageFile>& files,
                           const std::filesystem::path& zip);

// The SHA-256 of a file's bytes, in lower-case hex.
std::string Sha256OfFile(const std::filesystem::path& file);

// The SHA-256 of bytes in memory, in lower-case hex.
std::string Sha256OfBytes(std::string_view bytes);

// Bytes as lower-case hex.
std::string LowerHex(std::span<const unsigned char> bytes);

}  // namespace vantrel::catalogue
