#include "catalog/catalog_store.h"

#include <gnutls/crypto.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>

#include "registry/code_page.h"
#include "registry/unicode.h"

namespace vantrel::catalog {
namespace {

using service::Bind;
using service::Column;
using service::Prepare;
using service::Statement;

constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS catalog_files (
    id INTEGER PRIMARY KEY,
    path TEXT UNIQUE NOT NULL,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    provider TEXT,
    problem TEXT);
  CREATE TABLE IF NOT EXISTS catalog_entries (
    file_id INTEGER NOT NULL,
    bus TEXT NOT NULL, vendor TEXT NOT NULL, product TEXT NOT NULL,
    hardware_id TEXT, description TEXT,
    os_major INTEGER, os_minor INTEGER, os_build INTEGER,
    date TEXT, v0 INTEGER, v1 INTEGER, v2 INTEGER, v3 INTEGER, version_text TEXT,
    by_hardware_id INTEGER NOT NULL DEFAULT 1);
  CREATE TABLE IF NOT EXISTS catalog_packages (
    id TEXT PRIMARY KEY,
    folder TEXT UNIQUE NOT NULL,
    root TEXT NOT NULL,
    zip_sha256 TEXT, zip_bytes INTEGER,
    problem TEXT);
  CREATE TABLE IF NOT EXISTS catalog_package_files (
    package_id TEXT NOT NULL,
    path TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL, sha256 TEXT NOT NULL);
  CREATE INDEX IF NOT EXISTS catalog_package_files_by_package ON catalog_package_files(package_id);
  CREATE INDEX IF NOT EXISTS catalog_by_device ON catalog_entries(bus, vendor, product);
  CREATE INDEX IF NOT EXISTS catalog_by_file ON catalog_entries(file_id);
)sql";

constexpr int kFilesPerTransaction = 500;

bool IsInf(const std::filesystem::path& file) {
  const std::string extension = AsciiLower(file.extension().string());
  return extension == ".inf" || extension == ".inx";
}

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

// Adds a column that a database of an earlier release lacks; true when it did.
bool AddColumn(sqlite3* db, const char* table, const char* column, const char* declaration) {
  const Statement columns = Prepare(db, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
  Bind(columns.get(), 1, table);
  Bind(columns.get(), 2, column);
  if (sqlite3_step(columns.get()) != SQLITE_ROW || sqlite3_column_int64(columns.get(), 0) != 0) return false;
  service::Execute(db, ("ALTER TABLE " + std::string(table) + " ADD COLUMN " + column + " " + declaration).c_str());
  return true;
}

// An ID that says nothing of where the package lies: 128 random bits in hex.
std::string NewPackageId() {
  std::array<unsigned char, 16> bytes{};
  if (gnutls_rnd(GNUTLS_RND_NONCE, bytes.data(), bytes.size()) < 0) throw PackageError("no random numbers");
  return LowerHex(bytes);
}

// The folder part of a catalogue path ("a/b/x.inf" -> "a/b"; "x.inf" -> "").
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::optional<DriverDate> DateFromIso(const std::string& iso) {
  if (iso.size() != 10) return std::nullopt;
  return DriverDate{std::atoi(iso.c_str()), std::atoi(iso.c_str() + 5), std::atoi(iso.c_str() + 8)};
}

}  // namespace

CatalogStore::CatalogStore(const std::filesystem::path& database)
    : db_(service::OpenDatabase(database.string())), archives_(database.string() + ".packages") {
  service::Execute(db_.get(), kSchema);
  // A catalogue read before entries knew how they match: every file is read
  // again at the next import.
  if (AddColumn(db_.get(), "catalog_entries", "by_hardware_id", "INTEGER NOT NULL DEFAULT 1")) {
    service::Execute(db_.get(), "UPDATE catalog_files SET size = -1");
  }
  AddColumn(db_.get(), "catalog_files", "package_id", "TEXT");
}

ImportReport CatalogStore::Import(const std::filesystem::path& folder) {
  const std::lock_guard lock(mutex_);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) throw std::runtime_error(folder.string() + ": not a folder");
  std::vector<std::filesystem::path> files;
  for (std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error) && IsInf(it->path())) files.push_back(it->path());
  }
  if (error) throw std::runtime_error(folder.string() + ": " + error.message());
  std::sort(files.begin(), files.end());

  std::map<std::string, std::pair<std::uintmax_t, long long>> known;  // path -> size, mtime
  {
    const Statement query = Prepare(db_.get(), "SELECT path, size, mtime FROM catalog_files");
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
      known[Column(query.get(), 0)] = {static_cast<std::uintmax_t>(sqlite3_column_int64(query.get(), 1)),
                                       sqlite3_column_int64(query.get(), 2)};
    }
  }

  ImportReport report;
  const CodePage windows_1252("WINDOWS-1252");
  auto from_1252 = [&windows_1252](std::string_view bytes) { return windows_1252.FromAnsi(bytes); };
  service::Execute(db_.get(), "BEGIN IMMEDIATE");
  int in_transaction = 0;
  for (const auto& file : files) {
    const std::string path = file.lexically_relative(folder).generic_string();
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    const long long mtime = error ? 0 : std::filesystem::last_write_time(file, error).time_since_epoch().count();
    const auto stored = known.find(path);
    if (stored != known.end()) {
      const bool unchanged = stored->second == std::make_pair(size, mtime);
      known.erase(stored);
      if (unchanged) {
        ++report.files_unchanged;
        continue;
      }
    }
    ++report.files_read;
    try {
      const InfDocument inf = InfDocument::Parse(InfDocument::DecodeToUtf8(ReadFile(file, size), from_1252));
      const DriverPackage package = ReadDriverPackage(inf);
      report.entries += static_cast<long>(package.entries.size());
      StoreFile(path, size, mtime, &package, {});
    } catch (const InfError& problem) {
      report.skipped.push_back(path + ": " + problem.what());
      StoreFile(path, size, mtime, nullptr, problem.what());
    }
    if (++in_transaction == kFilesPerTransaction) {
      service::Execute(db_.get(), "COMMIT; BEGIN IMMEDIATE");
      in_transaction = 0;
    }
  }
  // Files that are gone take their entries with them.
  const Statement forget_entries =
      Prepare(db_.get(), "DELETE FROM catalog_entries WHERE file_id = (SELECT id FROM catalog_files WHERE path = ?1)");
  const Statement forget_file = Prepare(db_.get(), "DELETE FROM catalog_files WHERE path = ?1");
  for (const auto& [path, stamp] : known) {
    for (sqlite3_stmt* statement : {forget_entries.get(), forget_file.get()}) {
      sqlite3_reset(statement);
      Bind(statement, 1, path);
      sqlite3_step(statement);
    }
    ++report.files_removed;
  }
  service::Execute(db_.get(), "COMMIT");
  RefreshPackages(folder, report);
  return report;
}

void CatalogStore::RefreshPackages(const std::filesystem::path& folder, ImportReport& report) {
  std::map<std::string, std::vector<std::string>> folders;  // package folder -> its INF files
  {
    const Statement query = Prepare(db_.get(), "SELECT path FROM catalog_files WHERE problem = ''");
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
      std::string path = Column(query.get(), 0);
      folders[FolderOf(path)].push_back(std::move(path));
    }
  }
  const std::string root = std::filesystem::absolute(folder).lexically_normal().string();
  for (const auto& [package, infs] : folders) RefreshPackage(root, package, infs, report);
  // Packages whose INF files are gone, or of another catalogue folder, go with their archives.
  std::vector<std::string> gone;
  {
    const Statement query = Prepare(db_.get(), "SELECT id, folder, root FROM catalog_packages");
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
      if (!folders.contains(Column(query.get(), 1)) || Column(query.get(), 2) != root) gone.push_back(Column(query.get(), 0));
    }
  }
  for (const std::string& id : gone) {
    for (const char* sql : {"DELETE FROM catalog_package_files WHERE package_id = ?1", "DELETE FROM catalog_packages WHERE id = ?1",
                            "UPDATE catalog_files SET package_id = NULL WHERE package_id = ?1"}) {
      const Statement statement = Prepare(db_.get(), sql);
      Bind(statement.get(), 1, id);
      sqlite3_step(statement.get());
    }
    std::error_code ignored;
    std::filesystem::remove(archives_ / (id + ".zip"), ignored);
  }
}

std::vector<PackageFile> CatalogStore::RecordedFiles(std::string_view id) {
  std::vector<PackageFile> recorded;
  const Statement files =
      Prepare(db_.get(), "SELECT path, size, mtime FROM catalog_package_files WHERE package_id = ?1 ORDER BY path");
  Bind(files.get(), 1, id);
  while (sqlite3_step(files.get()) == SQLITE_ROW) {
    recorded.push_back({Column(files.get(), 0), static_cast<std::uintmax_t>(sqlite3_column_int64(files.get(), 1)),
                        sqlite3_column_int64(files.get(), 2), {}});
  }
  return recorded;
}

void CatalogStore::RefreshPackage(const std::filesystem::path& root, const std::string& folder,
                                  const std::vector<std::string>& infs, ImportReport& report) {
  std::string id;
  {
    const Statement query = Prepare(db_.get(), "SELECT id FROM catalog_packages WHERE folder = ?1 AND root = ?2");
    Bind(query.get(), 1, folder);
    Bind(query.get(), 2, root.string());
    if (sqlite3_step(query.get()) == SQLITE_ROW) id = Column(query.get(), 0);
  }
  const std::vector<PackageFile> recorded = id.empty() ? std::vector<PackageFile>() : RecordedFiles(id);
  if (id.empty()) id = NewPackageId();
  const std::filesystem::path zip = archives_ / (id + ".zip");
  std::vector<PackageFile> files;
  PackageZip archive;
  std::string problem;
  try {
    files = ListPackage(root / folder);
    std::error_code error;
    if (files == recorded && std::filesystem::exists(zip, error)) {
      ++report.packages;
      return;  // unchanged since it was archived
    }
    archive = BuildPackageZip(root / folder, files, zip);
    ++report.packages;
    ++report.packages_built;
  } catch (const std::exception& failure) {
    problem = failure.what();
    files.clear();
    report.skipped.push_back((folder.empty() ? std::string(".") : folder) + ": package not offered: " + problem);
  }
  service::Execute(db_.get(), "BEGIN IMMEDIATE");
  for (const char* sql : {"DELETE FROM catalog_package_files WHERE package_id = ?1", "DELETE FROM catalog_packages WHERE id = ?1"}) {
    const Statement statement = Prepare(db_.get(), sql);
    Bind(statement.get(), 1, id);
    sqlite3_step(statement.get());
  }
  const Statement package = Prepare(db_.get(),
      "INSERT INTO catalog_packages (id, folder, root, zip_sha256, zip_bytes, problem) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  Bind(package.get(), 1, id);
  Bind(package.get(), 2, folder);
  Bind(package.get(), 3, root.string());
  Bind(package.get(), 4, archive.sha256);
  sqlite3_bind_int64(package.get(), 5, static_cast<sqlite3_int64>(archive.bytes));
  Bind(package.get(), 6, problem);
  sqlite3_step(package.get());
  const Statement insert = Prepare(db_.get(),
      "INSERT INTO catalog_package_files (package_id, path, size, mtime, sha256) VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const PackageFile& file : files) {
    sqlite3_reset(insert.get());
    Bind(insert.get(), 1, id);
    Bind(insert.get(), 2, file.path);
    sqlite3_bind_int64(insert.get(), 3, static_cast<sqlite3_int64>(file.size));
    sqlite3_bind_int64(insert.get(), 4, file.mtime);
    Bind(insert.get(), 5, file.sha256);
    sqlite3_step(insert.get());
  }
  // The INF files of the folder itself (not of folders below, which are packages of their own).
  const Statement link = Prepare(db_.get(), "UPDATE catalog_files SET package_id = ?1 WHERE path = ?2");
  for (const std::string& path : infs) {
    sqlite3_reset(link.get());
    Bind(link.get(), 1, problem.empty() ? id : std::string());
    Bind(link.get(), 2, path);
    sqlite3_step(link.get());
  }
  service::Execute(db_.get(), "COMMIT");
}

PackageDownload CatalogStore::Download(std::string_view id) {
  const std::lock_guard lock(mutex_);
  const Statement query = Prepare(db_.get(),
      "SELECT folder, root, zip_sha256, zip_bytes FROM catalog_packages WHERE id = ?1 AND problem = ''");
  Bind(query.get(), 1, id);
  if (sqlite3_step(query.get()) != SQLITE_ROW) throw PackageError("no such driver package");
  const std::filesystem::path folder = std::filesystem::path(Column(query.get(), 1)) / Column(query.get(), 0);
  PackageDownload download{archives_ / (std::string(id) + ".zip"),
                           static_cast<std::uintmax_t>(sqlite3_column_int64(query.get(), 3)), Column(query.get(), 2)};
  const std::vector<PackageFile> recorded = RecordedFiles(id);
  // Files changed, added or removed since the import: not served until read again.
  std::vector<PackageFile> now;
  try {
    now = ListPackage(folder);
  } catch (const PackageError&) {
  }
  std::error_code error;
  if (now != recorded || std::filesystem::file_size(download.zip, error) != download.bytes) {
    throw PackageChanged("the package changed since the catalogue was read; it is offered again once it is read again");
  }
  return download;
}

void CatalogStore::StoreFile(const std::string& path, std::uintmax_t size, long long mtime,
                             const DriverPackage* package, const std::string& problem) {
  const Statement upsert = Prepare(db_.get(),
      "INSERT INTO catalog_files (path, size, mtime, provider, problem) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(path) DO UPDATE SET size = ?2, mtime = ?3, provider = ?4, problem = ?5 RETURNING id");
  Bind(upsert.get(), 1, path);
  sqlite3_bind_int64(upsert.get(), 2, static_cast<sqlite3_int64>(size));
  sqlite3_bind_int64(upsert.get(), 3, mtime);
  Bind(upsert.get(), 4, package ? package->provider : std::string());
  Bind(upsert.get(), 5, problem);
  if (sqlite3_step(upsert.get()) != SQLITE_ROW) throw service::DatabaseError(sqlite3_errmsg(db_.get()));
  const sqlite3_int64 file_id = sqlite3_column_int64(upsert.get(), 0);

  const Statement clear = Prepare(db_.get(), "DELETE FROM catalog_entries WHERE file_id = ?1");
  sqlite3_bind_int64(clear.get(), 1, file_id);
  sqlite3_step(clear.get());
  if (package == nullptr) return;

  const Statement insert = Prepare(db_.get(),
      "INSERT INTO catalog_entries (file_id, bus, vendor, product, hardware_id, description, os_major, os_minor, "
      "os_build, date, v0, v1, v2, v3, version_text, by_hardware_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  for (const ModelEntry& entry : package->entries) {
    sqlite3_reset(insert.get());
    sqlite3_clear_bindings(insert.get());
    sqlite3_bind_int64(insert.get(), 1, file_id);
    Bind(insert.get(), 2, entry.device.bus);
    Bind(insert.get(), 3, entry.device.vendor);
    Bind(insert.get(), 4, entry.device.product);
    Bind(insert.get(), 5, entry.hardware_id);
    Bind(insert.get(), 6, entry.description);
    sqlite3_bind_int64(insert.get(), 7, entry.os.major);
    sqlite3_bind_int64(insert.get(), 8, entry.os.minor);
    sqlite3_bind_int64(insert.get(), 9, entry.os.build);
    if (entry.date) Bind(insert.get(), 10, entry.date->Iso());
    if (entry.version) {
      for (int i = 0; i < 4; ++i) sqlite3_bind_int64(insert.get(), 11 + i, entry.version->parts[static_cast<std::size_t>(i)]);
    }
    Bind(insert.get(), 15, entry.version_text);
    sqlite3_bind_int64(insert.get(), 16, entry.by_hardware_id ? 1 : 0);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) throw service::DatabaseError(sqlite3_errmsg(db_.get()));
  }
}

std::vector<CatalogOffer> CatalogStore::OffersFor(const DeviceKey& device) {
  const std::lock_guard lock(mutex_);
  const Statement query = Prepare(db_.get(),
      "SELECT e.os_major, e.os_minor, e.os_build, e.date, e.v0, e.v1, e.v2, e.v3, e.version_text, f.provider, "
      "e.description, f.path, e.by_hardware_id, p.id, p.zip_sha256, p.zip_bytes FROM catalog_entries e "
      "JOIN catalog_files f ON f.id = e.file_id LEFT JOIN catalog_packages p ON p.id = f.package_id AND p.problem = '' "
      "WHERE e.bus = ?1 AND e.vendor = ?2 AND e.product = ?3");
  Bind(query.get(), 1, device.bus);
  Bind(query.get(), 2, device.vendor);
  Bind(query.get(), 3, device.product);
  std::vector<CatalogOffer> offers;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    CatalogOffer offer;
    offer.os = {static_cast<std::uint32_t>(sqlite3_column_int64(query.get(), 0)),
                static_cast<std::uint32_t>(sqlite3_column_int64(query.get(), 1)),
                static_cast<std::uint32_t>(sqlite3_column_int64(query.get(), 2))};
    offer.date = DateFromIso(Column(query.get(), 3));
    if (sqlite3_column_type(query.get(), 4) != SQLITE_NULL) {
      DriverVersion version;
      for (int i = 0; i < 4; ++i) {
        version.parts[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(sqlite3_column_int64(query.get(), 4 + i));
      }
      offer.version = version;
    }
    offer.version_text = Column(query.get(), 8);
    offer.provider = Column(query.get(), 9);
    offer.description = Column(query.get(), 10);
    offer.inf = Column(query.get(), 11);
    offer.by_hardware_id = sqlite3_column_int64(query.get(), 12) != 0;
    offer.package_id = Column(query.get(), 13);
    offer.package_sha256 = Column(query.get(), 14);
    offer.package_bytes = static_cast<std::uintmax_t>(sqlite3_column_int64(query.get(), 15));
    offers.push_back(std::move(offer));
  }
  return offers;
}

long CatalogStore::EntryCount() {
  const std::lock_guard lock(mutex_);
  const Statement query = Prepare(db_.get(), "SELECT COUNT(*) FROM catalog_entries");
  return sqlite3_step(query.get()) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(query.get(), 0)) : 0;
}

}  // namespace vantrel::catalog
