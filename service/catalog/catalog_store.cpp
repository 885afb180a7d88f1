/*
 * Imports a folder of INF driver files into SQL tables and answers which catalogue entries match
 * given devices. Import holds a lock that admits one importer across processes, compares each
 * listed file's size and mtime with what catalog_files holds, parses only new or changed files and
 * rewrites their catalog_entries, and deletes the rows of files no longer listed. It then calls
 * RefreshPackages, which groups the problem-free INF files by folder and builds or reuses one zip
 * archive per folder, recorded in catalog_packages and catalog_package_files. Download hands out
 * an archive only while the folder's files still match what was recorded. OffersFor looks up
 * distinct device keys in batches and joins each matching entry to its file and, where one is
 * usable, its package.
 */
#include "catalog/catalog_store.h"

#include <fcntl.h>
#include <gnutls/crypto.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "catalog/catalog_walk.h"
#include "text/code_page.h"
#include "text/unicode.h"

namespace vantrel::catalog {
namespace {

using service::Backend;
using service::SqlRows;
using service::SqlSession;
using service::WriteTransaction;

// SQLite has one writer: its uploads must not wait for a whole import. PostgreSQL
// commits the files in one transaction, so other processes never see half a catalogue.
int FilesPerTransaction(const SqlSession& session) { return session.Kind() == Backend::kSqlite ? 500 : 1 << 30; }

// Only one process imports at a time: an advisory lock on PostgreSQL, a lock
// file beside the archives on SQLite. Released when the process dies.
class ImportLock {
 public:
  // On PostgreSQL this blocks in pg_advisory_lock until any other holder unlocks, and descriptor_
  // stays -1; the destructor uses that -1 to choose the unlock path.
  ImportLock(SqlSession& session, const std::filesystem::path& archives) : session_(session) {
    if (session.Kind() == Backend::kPostgres) {
      session.Query("SELECT pg_advisory_lock(7361002)");
      return;
    }
    // The archives folder may not exist yet on a first import, and the lock file is created inside
    // it.
    std::filesystem::create_directories(archives);
    const std::string file = (archives / ".import-lock").string();
    descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_EX blocks until another importer's lock is dropped. On failure, a descriptor that did
    // open is closed before throwing, so the object never holds a file it cannot release.
    if (descriptor_ < 0 || ::flock(descriptor_, LOCK_EX) != 0) {
      if (descriptor_ >= 0) ::close(descriptor_);
      throw std::runtime_error(file + ": " + std::strerror(errno));
    }
  }
  ImportLock(const ImportLock&) = delete;
  ImportLock& operator=(const ImportLock&) = delete;
  // A descriptor of 0 or more means the file lock was taken, and closing it releases the flock.
  // Otherwise this was the PostgreSQL path.
  ~ImportLock() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
      return;
    }
    // Any DatabaseError is caught here so it cannot leave the destructor.
    try {
      session_.Query("SELECT pg_advisory_unlock(7361002)");
    } catch (const service::DatabaseError&) {
      // A lost connection has released it.
    }
  }

 private:
  SqlSession& session_;
  int descriptor_ = -1;
};

// Refuses a file over kMaxInfBytes before reading any of it. The message gives the limit in MiB,
// since >> 20 divides by 1,048,576. It throws InfError so that Import records the file as skipped.
std::string ReadFile(const std::filesystem::path& file, std::uintmax_t size) {
  if (size > kMaxInfBytes) throw InfError("larger than " + std::to_string(kMaxInfBytes >> 20) + " MiB");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InfError("cannot be opened");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));  // a file that shrank meanwhile
  if (in.bad()) throw InfError("cannot be read");
  return bytes;
}

// An ID that says nothing of where the package lies: 128 random bits in hex.
std::string NewPackageId() {
  std::array<unsigned char, 16> bytes{};
  // Failure to get random bytes throws PackageError. RefreshPackage lets that end as a package
  // that is not offered.
  if (gnutls_rnd(GNUTLS_RND_NONCE, bytes.data(), bytes.size()) < 0) throw PackageError("no random numbers");
  return LowerHex(bytes);
}

// The folder part of a catalogue path ("a/b/x.inf" -> "a/b"; "x.inf" -> "").
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Accepts only text of exactly 10 characters and reads the year, month and day at offsets 0, 5 and
// 8; atoi stops at each '-'. For example, "2006-06-21" gives {2006, 6, 21}, and a NULL read back
// as "" gives nullopt.
std::optional<DriverDate> DateFromIso(const std::string& iso) {
  if (iso.size() != 10) return std::nullopt;
  return DriverDate{std::atoi(iso.c_str()), std::atoi(iso.c_str() + 5), std::atoi(iso.c_str() + 8)};
}

}  // namespace

// Order matters: list the folder, lease a session without a deadline, take the import lock, and
// only then read the stored stamps. This way no other importer changes catalog_files between the
// read and the writes.
ImportReport CatalogStore::Import(const std::filesystem::path& folder) {
  CatalogueListing listing = ListCatalogue(folder);
  std::error_code error;

  const service::SessionPool::Lease session = pool_.Acquire();
  // A whole import can run longer than any single statement deadline allows.
  const service::StatementDeadline unbounded(*session, service::kNoDeadline);
  const ImportLock lock(*session, archives_);
  // Each file found in the listing is erased from this map, so after the loop it holds only files
  // that have disappeared from the folder.
  std::map<std::string, std::pair<std::uintmax_t, long long>> known;  // path -> size, mtime
  const SqlRows stored_files = session->Query("SELECT path, size, mtime FROM catalog_files");
  for (std::size_t r = 0; r < stored_files.Size(); ++r) {
    known[stored_files.Text(r, 0)] = {static_cast<std::uintmax_t>(stored_files.Integer(r, 1)), stored_files.Integer(r, 2)};
  }

  ImportReport report;
  report.skipped = std::move(listing.skipped);
  const CodePage windows_1252("WINDOWS-1252");
  auto from_1252 = [&windows_1252](std::string_view bytes) { return windows_1252.FromAnsi(bytes); };
  // The transaction is held in an optional so it can be replaced by a fresh one after each
  // intermediate commit.
  std::optional<WriteTransaction> transaction(std::in_place, *session);
  int in_transaction = 0;
  for (const auto& file : listing.files) {
    const std::string path = file.lexically_relative(folder).generic_string();
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // If file_size failed, the error is kept and mtime is set to 0 without calling
    // last_write_time, so the check below skips the file. The mtime is the raw tick count of the
    // file clock.
    const long long mtime = error ? 0 : std::filesystem::last_write_time(file, error).time_since_epoch().count();
    if (error) {
      report.skipped.push_back(path + ": " + error.message());
      continue;
    }
    const auto stored = known.find(path);
    if (stored != known.end()) {
      // A file counts as unchanged only when both its size and its mtime match. It is erased from
      // known in either case.
      const bool unchanged = stored->second == std::make_pair(size, mtime);
      known.erase(stored);
      if (unchanged) {
        ++report.files_unchanged;
        continue;
      }
    }
    // This counts every parse attempt, including files that turn out to be refused.
    ++report.files_read;
    try {
      const InfDocument inf = InfDocument::Parse(InfDocument::DecodeToUtf8(ReadFile(file, size), from_1252));
      const DriverPackage package = ReadDriverPackage(inf);
      report.entries += static_cast<long>(package.entries.size());
      StoreFile(*session, path, size, mtime, &package, {});
    } catch (const InfError& problem) {
      report.skipped.push_back(path + ": " + problem.what());
      // A refused file still gets its row, with its problem and no entries. Because the row
      // carries its size and mtime, the file is not parsed again until one of them changes.
      StoreFile(*session, path, size, mtime, nullptr, problem.what());
    }
    // On SQLite the transaction is committed every 500 files and a new one is opened. On
    // PostgreSQL the threshold of 1 << 30 is never reached, so everything commits once at the end.
    if (++in_transaction == FilesPerTransaction(*session)) {
      transaction->Commit();
      transaction.emplace(*session);
      in_transaction = 0;
    }
  }
  // Files that are gone take their entries with them.
  for (const auto& [path, stamp] : known) {
    // The file's entries are removed before the file row itself, both found by path.
    session->Query("DELETE FROM catalog_entries WHERE file_id = (SELECT id FROM catalog_files WHERE path = $1)", {path});
    session->Query("DELETE FROM catalog_files WHERE path = $1", {path});
    ++report.files_removed;
  }
  transaction->Commit();
  // Packages are refreshed only after the file rows are committed, and each package is written in
  // its own transaction.
  RefreshPackages(*session, folder, report);
  return report;
}

// Groups the problem-free INF paths by folder. For example, "a/b/x.inf" and "a/b/y.inf" go under
// "a/b", and "x.inf" goes under "". The absolute, normalised root tells this catalogue's packages
// apart from those of another folder.
void CatalogStore::RefreshPackages(SqlSession& session, const std::filesystem::path& folder, ImportReport& report) {
  std::map<std::string, std::vector<std::string>> folders;  // package folder -> its INF files
  const SqlRows infs = session.Query("SELECT path FROM catalog_files WHERE problem = ''");
  for (std::size_t r = 0; r < infs.Size(); ++r) {
    std::string path = infs.Text(r, 0);
    folders[FolderOf(path)].push_back(std::move(path));
  }
  const std::string root = std::filesystem::absolute(folder).lexically_normal().string();
  for (const auto& [package, paths] : folders) RefreshPackage(session, root, package, paths, report);
  // Packages whose INF files are gone, or of another catalogue folder, go with their archives.
  const SqlRows packages = session.Query("SELECT id, folder, root FROM catalog_packages");
  for (std::size_t r = 0; r < packages.Size(); ++r) {
    // A package is kept only if its folder still has good INF files and it belongs to this root.
    // Otherwise its rows go in one transaction, its files lose their package_id, and its zip is
    // removed, with any removal error ignored.
    if (folders.contains(packages.Text(r, 1)) && packages.Text(r, 2) == root) continue;
    const std::string id = packages.Text(r, 0);
    WriteTransaction transaction(session);
    session.Query("DELETE FROM catalog_package_files WHERE package_id = $1", {id});
    session.Query("DELETE FROM catalog_packages WHERE id = $1", {id});
    session.Query("UPDATE catalog_files SET package_id = NULL WHERE package_id = $1", {id});
    transaction.Commit();
    std::error_code ignored;
    std::filesystem::remove(archives_ / (id + ".zip"), ignored);
  }
}

// Rows are returned in path order, and the last PackageFile member is left default-constructed.
std::vector<PackageFile> CatalogStore::RecordedFiles(SqlSession& session, std::string_view id) {
  const SqlRows rows =
      session.Query("SELECT path, size, mtime FROM catalog_package_files WHERE package_id = $1 ORDER BY path", {id});
  std::vector<PackageFile> recorded;
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    recorded.push_back({rows.Text(r, 0), static_cast<std::uintmax_t>(rows.Integer(r, 1)), rows.Integer(r, 2), {}});
  }
  return recorded;
}

// Reuses the id of an existing package for this folder and root, or draws a new random one. The
// archive is named after that id.
void CatalogStore::RefreshPackage(SqlSession& session, const std::filesystem::path& root, const std::string& folder,
                                  const std::vector<std::string>& infs, ImportReport& report) {
  const SqlRows existing =
      session.Query("SELECT id FROM catalog_packages WHERE folder = $1 AND root = $2", {folder, root.string()});
  std::string id = existing.Empty() ? NewPackageId() : existing.Text(0, 0);
  const std::vector<PackageFile> recorded = existing.Empty() ? std::vector<PackageFile>() : RecordedFiles(session, id);
  const std::filesystem::path zip = archives_ / (id + ".zip");
  std::vector<PackageFile> files;
  PackageZip archive;
  std::string problem;
  try {
    files = ListPackage(root / folder);
    std::error_code error;
    // The archive is reused only when the listed files equal the recorded ones and the zip exists.
    // The error_code form of exists means a failed check counts as a missing zip, so the archive
    // is rebuilt.
    if (files == recorded && std::filesystem::exists(zip, error)) {
      ++report.packages;
      return;  // unchanged since it was archived
    }
    archive = BuildPackageZip(root / folder, files, zip);
    ++report.packages;
    ++report.packages_built;
  } catch (const std::exception& failure) {
    problem = ValidUtf8(failure.what());  // it may name a file, and is stored
    files.clear();
    report.skipped.push_back((folder.empty() ? std::string(".") : folder) + ": package not offered: " + problem);
  }
  WriteTransaction transaction(session);
  // Another root's package of the same folder name gives way.
  session.Query("DELETE FROM catalog_package_files WHERE package_id IN "
                "(SELECT id FROM catalog_packages WHERE id = $1 OR folder = $2)", {id, folder});
  // Every row with this id or this folder name is deleted before the single insert, so afterwards
  // each folder name has exactly one package row.
  session.Query("DELETE FROM catalog_packages WHERE id = $1 OR folder = $2", {id, folder});
  session.Query("INSERT INTO catalog_packages (id, folder, root, zip_sha256, zip_bytes, problem) "
                "VALUES ($1, $2, $3, $4, $5, $6)",
                {id, folder, root.string(), archive.sha256, static_cast<std::int64_t>(archive.bytes), problem});
  for (const PackageFile& file : files) {
    session.Query("INSERT INTO catalog_package_files (package_id, path, size, mtime, sha256) VALUES ($1, $2, $3, $4, $5)",
                  {id, file.path, static_cast<std::int64_t>(file.size), static_cast<std::int64_t>(file.mtime), file.sha256});
  }
  // The INF files of the folder itself (not of folders below, which are packages of their own).
  for (const std::string& path : infs) {
    // Each INF file of this folder points at the package id, or at an empty string when the
    // package has a problem.
    session.Query("UPDATE catalog_files SET package_id = $1 WHERE path = $2",
                  {problem.empty() ? id : std::string(), path});
  }
  transaction.Commit();
}

// Only packages without a problem are served. The folder is rebuilt as root / folder, and its
// current listing must equal the recorded files and the zip's size must equal the recorded byte
// count.
PackageDownload CatalogStore::Download(std::string_view id) {
  const service::SessionPool::Lease session = pool_.Acquire();
  const SqlRows package = session->Query(
      "SELECT folder, root, zip_sha256, zip_bytes FROM catalog_packages WHERE id = $1 AND problem = ''", {id});
  if (package.Empty()) throw PackageError("no such driver package");
  const std::filesystem::path folder = std::filesystem::path(package.Text(0, 1)) / package.Text(0, 0);
  PackageDownload download{archives_ / (std::string(id) + ".zip"), static_cast<std::uintmax_t>(package.Integer(0, 3)),
                           package.Text(0, 2)};
  const std::vector<PackageFile> recorded = RecordedFiles(*session, id);
  // Files changed, added or removed since the import: not served until read again.
  std::vector<PackageFile> now;
  try {
    now = ListPackage(folder);
  } catch (const PackageUnavailable&) {
    throw;
  } catch (const PackageError&) {
  }
  std::error_code error;
  if (now != recorded || std::filesystem::file_size(download.zip, error) != download.bytes) {
    throw PackageChanged("the package changed since the catalogue was read; it is offered again once it is read again");
  }
  return download;
}

// Inserts or updates the row for this path and gets its id back, then deletes that file's entries
// so that a re-read replaces them rather than adding to them. With a null package, the file is
// left with no entries.
void CatalogStore::StoreFile(SqlSession& session, const std::string& path, std::uintmax_t size, long long mtime,
                             const DriverPackage* package, const std::string& problem) {
  const std::int64_t file_id = session.Query(
      "INSERT INTO catalog_files (path, size, mtime, provider, problem) VALUES ($1, $2, $3, $4, $5) "
      "ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, provider = excluded.provider, "
      "problem = excluded.problem RETURNING id",
      {path, static_cast<std::int64_t>(size), static_cast<std::int64_t>(mtime),
       package ? package->provider : std::string(), problem}).Integer(0, 0);
  session.Query("DELETE FROM catalog_entries WHERE file_id = $1", {file_id});
  if (package == nullptr) return;
  for (const ModelEntry& entry : package->entries) {
    std::vector<service::SqlParam> params = {file_id, entry.device.bus, entry.device.vendor, entry.device.product,
                                             entry.hardware_id, entry.description,
                                             static_cast<std::int64_t>(entry.os.major),
                                             static_cast<std::int64_t>(entry.os.minor),
                                             static_cast<std::int64_t>(entry.os.build)};
    // The date is stored as ISO text or NULL; DateFromIso reads it back.
    params.emplace_back(entry.date ? service::SqlParam(entry.date->Iso()) : service::SqlParam(nullptr));
    // Version parts v0 to v3 are either all four numbers or all NULL, which lets OfferOf test v0
    // alone.
    for (std::size_t i = 0; i < 4; ++i) {
      params.emplace_back(entry.version ? service::SqlParam(static_cast<std::int64_t>(entry.version->parts[i]))
                                        : service::SqlParam(nullptr));
    }
    params.emplace_back(entry.version_text);
    // The flag is stored as 1 or 0, and OfferOf reads any nonzero value as true.
    params.emplace_back(entry.by_hardware_id ? 1 : 0);
    session.Query("INSERT INTO catalog_entries (file_id, bus, vendor, product, hardware_id, description, os_major, "
                  "os_minor, os_build, date, v0, v1, v2, v3, version_text, by_hardware_id) "
                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)", params);
  }
}

namespace {

constexpr std::size_t kDevicesPerQuery = 1000;  // 3,000 parameters: within both backends' limits

// The offers of `count` devices, each device looked up in the index (SQLite
// keeps a CROSS JOIN's order; scanning the catalogue for each device is what
// it would choose otherwise): "WITH d (…) AS (VALUES ($1, $2, $3), …) SELECT … FROM d JOIN catalog_entries e …".
std::string OffersQuery(std::size_t count) {
  // Placeholders run 3i+1 to 3i+3 for device i. For example, count 2 gives "VALUES ($1, $2, $3),
  // ($4, $5, $6)".
  std::string sql = "WITH d (bus, vendor, product) AS (VALUES ";
  for (std::size_t i = 0; i < count; ++i) {
    sql += (i == 0 ? "($" : ", ($") + std::to_string(3 * i + 1) + ", $" + std::to_string(3 * i + 2) + ", $" +
           std::to_string(3 * i + 3) + ")";
  }
  // Columns 16 to 18 return the entry's own device key so that OffersFor can group the rows. The
  // LEFT JOIN keeps entries whose file has no usable package; their package columns come back
  // null.
  sql +=
      ") SELECT e.os_major, e.os_minor, e.os_build, e.date, e.v0, e.v1, e.v2, e.v3, e.version_text, f.provider, "
      "e.description, f.path, e.by_hardware_id, p.id, p.zip_sha256, p.zip_bytes, e.bus, e.vendor, e.product "
      "FROM d CROSS JOIN catalog_entries e JOIN catalog_files f ON f.id = e.file_id "
      "LEFT JOIN catalog_packages p ON p.id = f.package_id AND p.problem = '' "
      "WHERE e.bus = d.bus AND e.vendor = d.vendor AND e.product = d.product";
  return sql;
}

// The column numbers follow the SELECT order of OffersQuery. A null v0 means the entry has no
// version at all.
CatalogOffer OfferOf(const SqlRows& rows, std::size_t r) {
  CatalogOffer offer;
  offer.os = {static_cast<std::uint32_t>(rows.Integer(r, 0)), static_cast<std::uint32_t>(rows.Integer(r, 1)),
              static_cast<std::uint32_t>(rows.Integer(r, 2))};
  offer.date = DateFromIso(rows.Text(r, 3));
  if (!rows.IsNull(r, 4)) {
    DriverVersion version;
    for (std::size_t i = 0; i < 4; ++i) version.parts[i] = static_cast<std::uint32_t>(rows.Integer(r, 4 + i));
    offer.version = version;
  }
  offer.version_text = rows.Text(r, 8);
  offer.provider = rows.Text(r, 9);
  offer.description = rows.Text(r, 10);
  offer.inf = rows.Text(r, 11);
  offer.by_hardware_id = rows.Integer(r, 12) != 0;
  offer.package_id = rows.Text(r, 13);
  offer.package_sha256 = rows.Text(r, 14);
  offer.package_bytes = static_cast<std::uintmax_t>(rows.Integer(r, 15));
  return offer;
}

}  // namespace

std::vector<CatalogOffer> CatalogStore::OffersFor(const DeviceKey& device) {
  // The map holds at most this one device's key, so its first element is either that device's
  // offers or absent.
  auto offers = OffersFor(std::span(&device, 1));
  return offers.empty() ? std::vector<CatalogOffer>() : std::move(offers.begin()->second);
}

std::map<DeviceKey, std::vector<CatalogOffer>> CatalogStore::OffersFor(std::span<const DeviceKey> devices) {
  // Sorting and removing duplicates queries each key once. For example, 2,500 distinct keys run as
  // three queries of 1,000, 1,000 and 500 devices.
  std::vector<DeviceKey> distinct(devices.begin(), devices.end());
  std::ranges::sort(distinct);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::map<DeviceKey, std::vector<CatalogOffer>> offers;
  const service::SessionPool::Lease session = pool_.Acquire();
  std::vector<service::SqlParam> params;
  for (std::size_t first = 0; first < distinct.size(); first += kDevicesPerQuery) {
    const std::size_t count = std::min(kDevicesPerQuery, distinct.size() - first);
    params.clear();
    for (std::size_t i = first; i < first + count; ++i) {
      params.insert(params.end(), {distinct[i].bus, distinct[i].vendor, distinct[i].product});
    }
    const SqlRows rows = session->Query(OffersQuery(count), params);
    for (std::size_t r = 0; r < rows.Size(); ++r) {
      // Rows are grouped by the key they return. A device with no matching entries gets no key in
      // the map.
      offers[{rows.Text(r, 16), rows.Text(r, 17), rows.Text(r, 18)}].push_back(OfferOf(rows, r));
    }
  }
  return offers;
}

// The count covers every entry row, whatever its file or package.
long CatalogStore::EntryCount() {
  return static_cast<long>(pool_.Acquire()->Query("SELECT COUNT(*) FROM catalog_entries").Integer(0, 0));
}

}  // namespace vantrel::catalog
