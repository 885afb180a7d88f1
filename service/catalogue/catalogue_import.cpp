/*
 * Brings the database's catalogue in line with the INF files under a folder. ImportCatalogue lists
 * the folder, takes a session with no statement deadline and a named lock, and hands the files to
 * FileImport, then lets the PackageStore refresh the packages. FileImport loads every stored stamp
 * once and compares each file against it: a changed or new file is parsed, its catalogues are
 * checked, and its file row, entries and signature rows are rewritten. Writes are committed every
 * WriteBatch files that were read. Stamps still unmet after the walk belong to files that are
 * gone, and their rows are deleted.
 */
#include "catalogue/catalogue_import.h"

#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include "catalogue/catalogue_walk.h"
#include "catalogue/driver_package.h"
#include "catalogue/package_archive.h"
#include "catalogue/package_signature.h"
#include "text/code_page.h"

namespace vantrel::catalogue {
namespace {

using service::SqlParam;
using service::SqlRows;
using service::SqlSession;
using service::WriteTransaction;

// A file's size and modification time, and for a package with a catalogue
// its folder's listing and the roots it was checked against, as the import
// last saw them.
struct Stamp {
  std::uintmax_t size = 0;
  long long mtime = 0;
  // Empty for a package without a catalogue; otherwise a SHA-256 of the folder's listing digest
  // and the roots' fingerprint.
  std::string package;
  // The earliest recheck_at among the file's signature rows, so one lapsing signature is enough to
  // force a re-read.
  std::optional<std::int64_t> recheck_at = {};  // when a signature of its package lapses
};

// The LEFT JOIN keeps files that have no signature rows; for them MIN gives NULL, which becomes
// nullopt.
std::map<std::string, Stamp> StoredStamps(SqlSession& session) {
  std::map<std::string, Stamp> stamps;
  const SqlRows rows = session.Query(
      "SELECT f.path, f.size, f.mtime, f.package_stamp, MIN(s.recheck_at) FROM catalog_files f "
      "LEFT JOIN catalog_signatures s ON s.file_id = f.id GROUP BY f.id, f.path, f.size, f.mtime, f.package_stamp");
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    stamps[rows.Text(r, 0)] = {static_cast<std::uintmax_t>(rows.Integer(r, 1)), rows.Integer(r, 2), rows.Text(r, 3),
                               rows.IsNull(r, 4) ? std::nullopt : std::optional<std::int64_t>(rows.Integer(r, 4))};
  }
  return stamps;
}

// Newline-separated with no trailing newline; {"a.inf", "a.sys"} gives "a.inf\na.sys", and an
// empty list gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

// `size` comes from the caller's file_size, so the limit is checked before the file is opened.
std::string ReadInf(const std::filesystem::path& file, std::uintmax_t size) {
  if (size > kMaxInfBytes) throw InfError("larger than " + std::to_string(kMaxInfBytes >> 20) + " MiB");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InfError("cannot be opened");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that grew meanwhile is cut to `size` bytes; one that shrank loses the unfilled zeros.
  bytes.resize(static_cast<std::size_t>(in.gcount()));  // a file that shrank meanwhile
  // bad() rather than fail(): a short read sets failbit and eofbit, and that case is already
  // handled by the resize.
  if (in.bad()) throw InfError("cannot be read");
  return bytes;
}

// The order matches $1 to $20 of the entry insert in StoreFile; the caller appends signature_id as
// $21. A missing date becomes NULL, and so do all four of v0 to v3 when there is no version.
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
  params.emplace_back(static_cast<std::int64_t>(entry.nt_install));
  return params;
}

// The package's catalogues in place of those it had, with their row IDs by architecture.
std::map<std::string, std::int64_t> StoreSignatures(SqlSession& session, std::int64_t file_id,
                                                    const PackageSignatures& signatures) {
  // Every old catalogue of the file is removed first, so an architecture that is no longer signed
  // leaves no row; `names` must hold every architecture of by_architecture.
  session.Query("DELETE FROM catalog_signatures WHERE file_id = $1", {file_id});
  std::map<std::string, std::int64_t> ids;
  for (const auto& [architecture, signature] : signatures.by_architecture) {
    const SqlParam signed_at = signature.signed_at ? SqlParam(*signature.signed_at) : SqlParam(nullptr);
    ids[architecture] =
        session.Query("INSERT INTO catalog_signatures (file_id, architecture, catalogue, status, signer, publisher, "
                      "signed_at, digest, problem, recheck_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
                      "RETURNING id",
                      {file_id, architecture, signatures.names.at(architecture),
                       std::string(SignatureStatusName(signature.status)), signature.signer, signature.publisher,
                       signed_at, signature.list.Digests(), signature.problem,
                       signature.recheck_at ? SqlParam(*signature.recheck_at) : SqlParam(nullptr)})
            .Integer(0, 0);
  }
  return ids;
}

// What the import read of one INF file: its package and catalogues, or why it could not.
struct InfRead {
  // Neither pointer owns its object; both point at locals of Read and are both set or both null.
  const DriverPackage* package = nullptr;
  const PackageSignatures* signatures = nullptr;
  std::vector<std::string> package_files;  // relative to the INF's folder, the INF among them
  std::string problem;
};

// The file's row, and its entries and catalogues in place of those it had.
void StoreFile(SqlSession& session, const std::string& path, const Stamp& stamp, const InfRead& read) {
  // The upsert keeps one row per path and gives its id whether it was inserted or updated.
  const std::int64_t file_id = session.Query(
      "INSERT INTO catalog_files (path, size, mtime, provider, problem, package_stamp, package_files) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7) "
      "ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, provider = excluded.provider, "
      "problem = excluded.problem, package_stamp = excluded.package_stamp, package_files = excluded.package_files "
      "RETURNING id",
      {path, static_cast<std::int64_t>(stamp.size), static_cast<std::int64_t>(stamp.mtime),
       read.package ? read.package->provider : std::string(), read.problem, stamp.package,
       JoinLines(read.package_files)}).Integer(0, 0);
  session.Query("DELETE FROM catalog_entries WHERE file_id = $1", {file_id});
  // A file without signatures still gets an empty set here, which clears the signature rows it
  // had.
  const std::map<std::string, std::int64_t> signature_ids =
      StoreSignatures(session, file_id, read.signatures ? *read.signatures : PackageSignatures{});
  if (read.package == nullptr) return;
  for (const ModelEntry& entry : read.package->entries) {
    std::vector<SqlParam> params = EntryParams(file_id, entry);
    // Safe to dereference because Read sets `signatures` whenever it sets `package`; an
    // architecture with no catalogue key gets a NULL signature_id.
    const auto key = read.signatures->KeyFor(entry.architecture);
    params.emplace_back(key ? SqlParam(signature_ids.at(*key)) : SqlParam(nullptr));
    session.Query("INSERT INTO catalog_entries (file_id, bus, vendor, product, hardware_id, description, os_major, "
                  "os_minor, os_build, date, v0, v1, v2, v3, version_text, architecture, id_key, line_position, "
                  "feature_score, nt_install, signature_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, "
                  "$12, $13, $14, $15, $16, $17, $18, $19, $20, $21)",
                  params);
  }
}

// The subqueries find the file's id by path, so both dependent deletes must run before the file
// row goes.
void RemoveFile(SqlSession& session, const std::string& path) {
  session.Query("DELETE FROM catalog_signatures WHERE file_id = (SELECT id FROM catalog_files WHERE path = $1)", {path});
  session.Query("DELETE FROM catalog_entries WHERE file_id = (SELECT id FROM catalog_files WHERE path = $1)", {path});
  session.Query("DELETE FROM catalog_files WHERE path = $1", {path});
}

// The INF files of one walk of the folder, each read again only when its stamp changed.
class FileImport {
 public:
  // Stamps are read once, before any write of this walk.
  FileImport(SqlSession& session, const std::filesystem::path& folder, ImportReport& report, const TrustedRoots& roots,
             std::int64_t now)
      : session_(session),
        folder_(folder),
        report_(report),
        roots_(roots),
        now_(now),
        stamps_(StoredStamps(session)) {}

  // Only files actually read count toward a batch: with a WriteBatch of 100, a commit follows
  // every 100th re-read file, however many unchanged files lie between them.
  void Run(const std::vector<std::filesystem::path>& files) {
    std::optional<WriteTransaction> transaction(std::in_place, session_);
    std::size_t in_transaction = 0;
    for (const auto& file : files) {
      // The short-circuit means the counter grows only when Import returned true.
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
    // A path relative to the folder with forward slashes, the key of both stamps_ and
    // catalog_files.path.
    const std::string path = file.lexically_relative(folder_).generic_string();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // The time is read only if the size was, and it is kept as a raw tick count of the file clock,
    // compared only for equality.
    const long long mtime = error ? 0 : std::filesystem::last_write_time(file, error).time_since_epoch().count();
    if (error) {
      report_.skipped.push_back(path + ": " + error.message());
      return false;
    }
    Stamp stamp{size, mtime, {}};
    if (const auto stored = stamps_.find(path); stored != stamps_.end()) {
      // A package with a catalogue is read again when any of its files changed.
      const Stamp& last = stored->second;
      // Unchanged means the same size and time, the same package stamp when the package has a
      // catalogue, and no signature recheck due by `now_`.
      const bool unchanged = last.size == size && last.mtime == mtime &&
                             (last.package.empty() || last.package == PackageStamp(FolderOf(file.parent_path()))) &&
                             !(last.recheck_at && *last.recheck_at <= now_);
      // Erased in both cases, so the final loop in Run does not delete a file that is still
      // present.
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
      // Bytes that DecodeToUtf8 passes to the converter are read as Windows-1252.
      const InfDocument inf = InfDocument::Parse(InfDocument::DecodeToUtf8(ReadInf(file, stamp.size), from_1252));
      const DriverPackage package = ReadDriverPackage(inf);
      const PackageFolder& folder = FolderOf(file.parent_path());
      const std::string name = file.filename().string();
      // The listing before the files are hashed: a file changed meanwhile is checked at the next import.
      if (!CatalogueNames(inf).empty()) stamp.package = PackageStamp(folder);
      const PackageSignatures signatures = CheckPackageSignatures(inf, name, folder, roots_, now_);
      Count(path, signatures);
      report_.entries += static_cast<long>(package.entries.size());
      // Both pointers are valid only for this call, as `package` and `signatures` are locals.
      StoreFile(session_, path, stamp, {&package, &signatures, PackageFilesOf(inf, name, folder), {}});
    } catch (const InfError& problem) {
      report_.skipped.push_back(path + ": " + problem.what());
      // The stamp is stored with the problem, so the next import counts an unaltered bad file as
      // unchanged instead of reading it again.
      StoreFile(session_, path, stamp, {nullptr, nullptr, {}, problem.what()});
    }
  }

  // A package with no catalogues counts once as unsigned; otherwise each architecture's signature
  // counts on its own, and invalid ones are also listed with their problem.
  void Count(const std::string& path, const PackageSignatures& signatures) {
    if (signatures.by_architecture.empty()) ++report_.signatures[SignatureStatus::kUnsigned];
    for (const auto& [architecture, signature] : signatures.by_architecture) {
      ++report_.signatures[signature.status];
      if (signature.status == SignatureStatus::kInvalid) report_.invalid.push_back(path + ": " + signature.problem);
    }
  }

  // What a package's catalogue was checked against: its folder's files and the trusted roots.
  std::string PackageStamp(const PackageFolder& folder) const {
    // A change to any file of the folder, or to the trusted roots, gives a new stamp and so forces
    // the INF to be read again.
    return Sha256OfBytes(folder.ListingDigest() + roots_.Fingerprint());
  }

  // A package folder, listed once per import.
  const PackageFolder& FolderOf(const std::filesystem::path& folder) {
    // INF files of one folder share a single listing; references stay valid because std::map nodes
    // do not move.
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, PackageFolder(folder)).first;
    return known->second;
  }

  SqlSession& session_;
  const std::filesystem::path& folder_;
  ImportReport& report_;
  const TrustedRoots& roots_;
  const std::int64_t now_;
  // What remains after the walk is exactly the set of files to remove.
  std::map<std::string, Stamp> stamps_;  // those not yet met in this walk
  std::map<std::filesystem::path, PackageFolder> folders_;
  const CodePage windows_1252_{"WINDOWS-1252"};
};

}  // namespace

// The listing is taken before the lock, and its skipped lines open the report.
ImportReport ImportCatalogue(service::SessionPool& pool, PackageStore& packages, const TrustedRoots& roots,
                             const std::filesystem::path& folder, std::int64_t now) {
  CatalogueListing listing = ListCatalogue(folder);
  ImportReport report;
  report.skipped = std::move(listing.skipped);
  const service::SessionPool::Lease session = pool.Acquire();
  // No deadline, since a whole import can outlast any single statement's usual limit.
  const service::StatementDeadline unbounded(*session, service::kNoDeadline);
  // Held across both the file import and the package refresh, so two imports never interleave.
  const service::ScopedLock importing(*session, service::NamedLock::kCatalogueImport);
  FileImport(*session, folder, report, roots, now).Run(listing.files);
  // Runs after Run has committed its last transaction, so the refresh works from the file rows
  // just written.
  packages.Refresh(*session, folder, report);
  return report;
}

}  // namespace vantrel::catalogue
