/*
 * Turns a package's relative paths into checked file records, and those records into one zip
 * archive. ListPackage refuses paths that leave the folder or are not UTF-8, drops missing,
 * non-regular or linked files, caps the total size and sorts the result. BuildPackageZip then
 * fills each record's SHA-256 and writes the files through libzip to a ".partial" file, which is
 * renamed into place.
 */
#include "catalogue/package_archive.h"

#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>

#include "catalogue/openssl_handles.h"
#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

namespace fs = std::filesystem;

// Raw tick count of file_time_type. On error, last_write_time returns file_time_type::min(), so an
// unreadable time still yields a fixed number rather than throwing.
long long MTime(const fs::path& file) {
  std::error_code error;
  return static_cast<long long>(fs::last_write_time(file, error).time_since_epoch().count());
}

// True when `relative` below `folder` is a regular file reached through no symbolic link.
bool RegularFileWithoutLinks(const fs::path& folder, const fs::path& relative) {
  fs::path at = folder;
  std::error_code error;
  fs::file_status status;
  // Each component is checked with symlink_status, which does not follow links: for "a/b.sys" it
  // tests folder/a, then folder/a/b.sys, and the last status decides whether the file is regular.
  // The folder itself is not tested.
  for (const fs::path& part : relative) {
    at /= part;
    status = fs::symlink_status(at, error);
    if (error || fs::is_symlink(status)) return false;
  }
  return fs::is_regular_file(status);
}

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

std::vector<PackageFile> ListPackage(const fs::path& folder, const std::vector<std::string>& paths) {
  std::vector<PackageFile> files;
  std::uintmax_t total = 0;
  for (const std::string& path : paths) {
    const fs::path relative = fs::path(path).lexically_normal();
    // After lexically_normal, "a/../../x.sys" becomes "../x.sys" and is refused here, as are
    // absolute and empty paths.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
      throw PackageError(ValidUtf8(path) + ": not inside the package's folder");
    }
    // Archived with UTF-8 names, as Windows' Explorer reads them.
    if (ValidUtf8(path) != path) throw PackageError(ValidUtf8(path) + ": the name is not UTF-8");
    if (!RegularFileWithoutLinks(folder, relative)) continue;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(folder / relative, error);
    if (error) continue;
    // The running total is checked after each file, so the throw comes at the first file that
    // carries it past kMaxPackageBytes; the message gives the limit in MiB (512).
    total += size;
    if (total > kMaxPackageBytes) throw PackageError("larger than " + std::to_string(kMaxPackageBytes >> 20) + " MiB");
    files.push_back({relative.generic_string(), size, MTime(folder / relative), {}});
  }
  // Sorted by path so that vector equality with rows read back ORDER BY path compares file by
  // file; PackageFile's == ignores sha256.
  std::ranges::sort(files, {}, &PackageFile::path);
  return files;
}

std::string Sha256OfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PackageError(file.string() + ": cannot be read");
  const DigestContextPtr hash(EVP_MD_CTX_new());
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) throw PackageError("SHA-256 is not available");
  std::array<char, 64 * 1024> buffer{};
  // A short last read sets failbit, yet gcount still holds its bytes, so they are hashed; the loop
  // ends on the next read, when gcount is 0. A 100 KiB file is hashed as 64 KiB, then 36 KiB.
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    EVP_DigestUpdate(hash.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  std::array<unsigned char, 32> digest{};
  EVP_DigestFinal_ex(hash.get(), digest.data(), nullptr);
  if (in.bad()) throw PackageError(file.string() + ": cannot be read");
  return LowerHex(digest);
}

std::string Sha256OfBytes(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr) != 1) {
    throw PackageError("SHA-256 is not available");
  }
  return LowerHex(digest);
}

std::string LowerHex(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

PackageZip BuildPackageZip(const fs::path& folder, std::vector<PackageFile>& files, const fs::path& zip) {
  fs::create_directories(zip.parent_path());
  const fs::path partial = zip.string() + ".partial";
  int code = 0;
  // ZIP_TRUNCATE empties any .partial file already there. On any throw below, the deleter calls
  // zip_discard, so nothing is written.
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) throw PackageError(partial.string() + ": cannot be written");
  for (PackageFile& file : files) {
    const fs::path source_path = folder / file.path;
    file.sha256 = Sha256OfFile(source_path);
    // The file is read when the archive is closed, never held in memory.
    zip_source_t* source = zip_source_file(archive.get(), source_path.c_str(), 0, 0);  // 0: to the end
    if (source == nullptr || zip_file_add(archive.get(), file.path.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // On success the archive owns the source; only on failure must it be freed here.
      if (source != nullptr) zip_source_free(source);
      throw PackageError(source_path.string() + ": " + zip_strerror(archive.get()));
    }
  }
  if (zip_close(archive.get()) != 0) throw PackageError(zip.string() + ": " + zip_strerror(archive.get()));
  // zip_close writes the archive and frees the handle on success, so the deleter must not discard
  // it again.
  archive.release();  // closed: written and freed
  fs::rename(partial, zip);
  return {Sha256OfFile(zip), fs::file_size(zip)};
}

}  // namespace vantrel::catalogue
