#include "catalogue/catalogue_import.h"

#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include "catalogue/catalogue_walk.h"
#include "catalogue/driver_package.h"
#include "text/code_page.h"

namespace vantrel::catalogue {
namespace {

using service::SqlParam;
using service::SqlRows;
using service::SqlSession;
using service::WriteTransaction;

// A file's size and modification time, as the import last saw them.
using Stamp = std::pair<std::uintmax_t, long long>;

std::map<std::string, Stamp> StoredStamps(SqlSession& session) {
  std::map<std::string, Stamp> stamps;
  const SqlRows rows = session.Query("SELECT path, size, mtime FROM catalog_files");
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    stamps[rows.Text(r, 0)] = {static_cast<std::uintmax_t>(rows.Integer(r, 1)), rows.Integer(r, 2)};
  }
  return stamps;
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

std::vector<SqlParam> EntryParams(std::int64_t file_id, const ModelEntry& entry) {
  std::vector<SqlParam> params = {file_id, entry.device.bus, entry.device.vendor, entry.device.product,
                                  entry.id, entry.description, static_cast<std::int64_t>(entry.os.major),
                                  static_cast<std::int64_t>(entry.os.minor), static_cast<std::int64_t>(entry.os.build)};
  params.emplace_back(entry.date ? SqlParam(entry.date->Iso()) : SqlParam(nullptr));
  for (std::size_t i = 0; i < 4; ++i) {
    params.emplace_back(entry.version ? SqlParam(static_cast<std::int64_t>(entry.version->parts[i])) : SqlParam(nullptr));
  }
  params.emplace_back(entry.version_text);
  params.emplace_back(entry.architecture);
  params.emplace_back(entry.id_key);
  params.emplace_back(static_cast<std::int64_t>(entry.line_position));
  params.emplace_back(static_cast<std::int64_t>(entry.feature_score));
  return params;
}

// The file's row, and its entries in place of those it had.
void StoreFile(SqlSession& session, const std::string& path, Stamp stamp, const DriverPackage* package,
               const std::string& problem) {
  const std::int64_t file_id = session.Query(
      "INSERT INTO catalog_files (path, size, mtime, provider, problem) VALUES ($1, $2, $3, $4, $5) "
      "ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, provider = excluded.provider, "
      "problem = excluded.problem RETURNING id",
      {path, static_cast<std::int64_t>(stamp.first), static_cast<std::int64_t>(stamp.second),
       package ? package->provider : std::string(), problem}).Integer(0, 0);
  session.Query("DELETE FROM catalog_entries WHERE file_id = $1", {file_id});
  if (package == nullptr) return;
  for (const ModelEntry& entry : package->entries) {
    session.Query("INSERT INTO catalog_entries (file_id, bus, vendor, product, hardware_id, description, os_major, "
                  "os_minor, os_build, date, v0, v1, v2, v3, version_text, architecture, id_key, line_position, "
                  "feature_score) "
                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19)",
                  EntryParams(file_id, entry));
  }
}

void RemoveFile(SqlSession& session, const std::string& path) {
  session.Query("DELETE FROM catalog_entries WHERE file_id = (SELECT id FROM catalog_files WHERE path = $1)", {path});
  session.Query("DELETE FROM catalog_files WHERE path = $1", {path});
}

// The INF files of one walk of the folder, each read again only when its stamp changed.
class FileImport {
 public:
  FileImport(SqlSession& session, const std::filesystem::path& folder, ImportReport& report)
      : session_(session), folder_(folder), report_(report), stamps_(StoredStamps(session)) {}

  void Run(const std::vector<std::filesystem::path>& files) {
    std::optional<WriteTransaction> transaction(std::in_place, session_);
    std::size_t in_transaction = 0;
    for (const auto& file : files) {
      if (!Import(file) || ++in_transaction < session_.WriteBatch()) continue;
      transaction->Commit();
      transaction.emplace(session_);
      in_transaction = 0;
    }
    // Files that are gone take their entries with them.
    for (const auto& [path, stamp] : stamps_) RemoveFile(session_, path);
    report_.files_removed += static_cast<int>(stamps_.size());
    transaction->Commit();
  }

 private:
  // False when the file was left as it was.
  bool Import(const std::filesystem::path& file) {
    const std::string path = file.lexically_relative(folder_).generic_string();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    const long long mtime = error ? 0 : std::filesystem::last_write_time(file, error).time_since_epoch().count();
    if (error) {
      report_.skipped.push_back(path + ": " + error.message());
      return false;
    }
    const Stamp stamp{size, mtime};
    if (const auto stored = stamps_.find(path); stored != stamps_.end()) {
      const bool unchanged = stored->second == stamp;
      stamps_.erase(stored);
      if (unchanged) {
        ++report_.files_unchanged;
        return false;
      }
    }
    ++report_.files_read;
    Read(file, path, stamp);
    return true;
  }

  void Read(const std::filesystem::path& file, const std::string& path, Stamp stamp) {
    try {
      const auto from_1252 = [this](std::string_view bytes) { return windows_1252_.FromAnsi(bytes); };
      const InfDocument inf = InfDocument::Parse(InfDocument::DecodeToUtf8(ReadFile(file, stamp.first), from_1252));
      const DriverPackage package = ReadDriverPackage(inf);
      report_.entries += static_cast<long>(package.entries.size());
      StoreFile(session_, path, stamp, &package, {});
    } catch (const InfError& problem) {
      report_.skipped.push_back(path + ": " + problem.what());
      StoreFile(session_, path, stamp, nullptr, problem.what());
    }
  }

  SqlSession& session_;
  const std::filesystem::path& folder_;
  ImportReport& report_;
  std::map<std::string, Stamp> stamps_;  // those not yet met in this walk
  const CodePage windows_1252_{"WINDOWS-1252"};
};

}  // namespace

ImportReport ImportCatalogue(service::SessionPool& pool, PackageStore& packages, const std::filesystem::path& folder) {
  CatalogueListing listing = ListCatalogue(folder);
  ImportReport report;
  report.skipped = std::move(listing.skipped);
  const service::SessionPool::Lease session = pool.Acquire();
  const service::StatementDeadline unbounded(*session, service::kNoDeadline);
  const service::ScopedLock importing(*session, service::NamedLock::kCatalogueImport);
  FileImport(*session, folder, report).Run(listing.files);
  packages.Refresh(*session, folder, report);
  return report;
}

}  // namespace vantrel::catalogue
