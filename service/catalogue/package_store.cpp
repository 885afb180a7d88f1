/*
 * Keeps one zip archive per INF file of the imported catalogue, named by a random package ID.
 * Refresh reads each INF's package file list from catalog_files. RefreshPackage then either reuses
 * the archive, when the files match the recorded ones, or rebuilds it, and records the package,
 * its files and any refusal through Record. Packages of removed INF files or of another root are
 * then forgotten along with their archives. Download serves an archive only while the files on
 * disk still match the record.
 */
#include "catalogue/package_store.h"

#include <map>
#include <optional>

#include "catalogue/package_id.h"
#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

using service::SqlRows;
using service::SqlSession;
using service::WriteTransaction;

// The folder part of a catalogue path ("a/b/x.inf" -> "a/b"; "x.inf" -> "").
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// INF file -> the files of its package (relative to its folder), for the INF files read without a problem.
std::map<std::string, std::vector<std::string>> PackagesOfInfs(SqlSession& session) {
  std::map<std::string, std::vector<std::string>> packages;
  const SqlRows infs = session.Query("SELECT path, package_files FROM catalog_files WHERE problem = ''");
  for (std::size_t r = 0; r < infs.Size(); ++r) {
    // package_files holds one path per line: two lines give two files, an empty value gives none,
    // and a trailing newline adds no empty entry.
    std::vector<std::string>& files = packages[infs.Text(r, 0)];
    const std::string joined = infs.Text(r, 1);
    for (std::size_t at = 0; at < joined.size();) {
      // find returns npos for the last path, which min turns into the string's end.
      const std::size_t end = std::min(joined.find('\n', at), joined.size());
      files.push_back(joined.substr(at, end - at));
      at = end + 1;
    }
  }
  return packages;
}

// A package as the import finds it: its files, and its archive when offered.
struct Archived {
  std::vector<PackageFile> files;
  PackageZip zip;
  std::string problem;  // why it is not offered
};

// Within the caller's transaction.
void Record(SqlSession& session, const std::string& id, const std::string& inf, const std::string& root,
            const Archived& package) {
  // Another root's package of the same INF path gives way.
  session.Query("DELETE FROM catalog_package_files WHERE package_id IN "
                "(SELECT id FROM catalog_packages WHERE id = $1 OR inf = $2)", {id, inf});
  // catalog_package_files rows are removed first, because their subquery finds them through the
  // catalog_packages rows deleted here.
  session.Query("DELETE FROM catalog_packages WHERE id = $1 OR inf = $2", {id, inf});
  session.Query("INSERT INTO catalog_packages (id, inf, root, zip_sha256, zip_bytes, problem) "
                "VALUES ($1, $2, $3, $4, $5, $6)",
                {id, inf, root, package.zip.sha256, static_cast<std::int64_t>(package.zip.bytes), package.problem});
  for (const PackageFile& file : package.files) {
    session.Query("INSERT INTO catalog_package_files (package_id, path, size, mtime, sha256) VALUES ($1, $2, $3, $4, $5)",
                  {id, file.path, static_cast<std::int64_t>(file.size), static_cast<std::int64_t>(file.mtime), file.sha256});
  }
  // catalog_files gets the ID only when the package is offered; a refused package gets an empty
  // ID.
  session.Query("UPDATE catalog_files SET package_id = $1 WHERE path = $2",
                {package.problem.empty() ? id : std::string(), inf});
}

std::vector<std::string> PathsOf(const std::vector<PackageFile>& files) {
  std::vector<std::string> paths;
  for (const PackageFile& file : files) paths.push_back(file.path);
  return paths;
}

}  // namespace

std::filesystem::path PackageStore::ZipOf(std::string_view id) const { return archives_ / (std::string(id) + ".zip"); }

void PackageStore::Refresh(SqlSession& session, const std::filesystem::path& folder, ImportReport& report) {
  const auto infs = PackagesOfInfs(session);
  // The absolute, normalised folder is stored as each package's root, so packages from another
  // folder can be told apart below.
  const std::string root = std::filesystem::absolute(folder).lexically_normal().string();
  // A batch of packages to a transaction: catalogues hold thousands of INF files.
  std::optional<WriteTransaction> transaction(std::in_place, session);
  std::size_t in_transaction = 0;
  for (const auto& [inf, files] : infs) {
    // Only packages actually written count toward the batch. At WriteBatch of them the transaction
    // commits and a new one opens, and the last commit covers the rest.
    if (!RefreshPackage(session, root, inf, files, report) || ++in_transaction < session.WriteBatch()) continue;
    transaction->Commit();
    transaction.emplace(session);
    in_transaction = 0;
  }
  transaction->Commit();
  // Packages whose INF files are gone, or of another catalogue folder, go with their archives.
  const SqlRows packages = session.Query("SELECT id, inf, root FROM catalog_packages");
  for (std::size_t r = 0; r < packages.Size(); ++r) {
    // Forget runs its own transaction for each package, after the batch transactions are
    // committed.
    if (!infs.contains(packages.Text(r, 1)) || packages.Text(r, 2) != root) Forget(session, packages.Text(r, 0));
  }
}

void PackageStore::Forget(SqlSession& session, const std::string& id) {
  WriteTransaction transaction(session);
  session.Query("DELETE FROM catalog_package_files WHERE package_id = $1", {id});
  session.Query("DELETE FROM catalog_packages WHERE id = $1", {id});
  session.Query("UPDATE catalog_files SET package_id = NULL WHERE package_id = $1", {id});
  // The archive is removed only after the rows are committed; a failure to remove it, such as when
  // it is already gone, is ignored.
  transaction.Commit();
  std::error_code ignored;
  std::filesystem::remove(ZipOf(id), ignored);
}

std::vector<PackageFile> PackageStore::RecordedFiles(SqlSession& session, std::string_view id) {
  const SqlRows rows =
      session.Query("SELECT path, size, mtime FROM catalog_package_files WHERE package_id = $1 ORDER BY path", {id});
  std::vector<PackageFile> recorded;
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    // sha256 is left empty, since comparisons of PackageFile ignore it.
    recorded.push_back({rows.Text(r, 0), static_cast<std::uintmax_t>(rows.Integer(r, 1)), rows.Integer(r, 2), {}});
  }
  return recorded;
}

bool PackageStore::RefreshPackage(SqlSession& session, const std::filesystem::path& root, const std::string& inf,
                                  const std::vector<std::string>& files, ImportReport& report) {
  const SqlRows existing =
      session.Query("SELECT id FROM catalog_packages WHERE inf = $1 AND root = $2", {inf, root.string()});
  // An INF already archived under this root keeps its ID, so its download path stays the same
  // across imports.
  const std::string id = existing.Empty() ? NewPackageId() : existing.Text(0, 0);
  const std::vector<PackageFile> recorded = existing.Empty() ? std::vector<PackageFile>() : RecordedFiles(session, id);
  const std::filesystem::path zip = ZipOf(id);
  const std::filesystem::path folder = root / FolderOf(inf);
  Archived package;
  try {
    package.files = ListPackage(folder, files);
    std::error_code error;
    // With the same paths, sizes and times as recorded, and the archive still on disk, nothing is
    // written, and false tells Refresh not to count this package.
    if (package.files == recorded && std::filesystem::exists(zip, error)) {
      ++report.packages;
      return false;  // unchanged since it was archived
    }
    package.zip = BuildPackageZip(folder, package.files, zip);
    ++report.packages;
    ++report.packages_built;
  } catch (const std::exception& failure) {
    package.problem = ValidUtf8(failure.what());  // it may name a file, and is stored
    package.files.clear();
    // Any exception, not only PackageError, lands here. With the files cleared, no file rows are
    // recorded, and Record stores the package with an empty zip and this reason.
    ++report.packages_refused;
    report.skipped.push_back(inf + ": package not offered: " + package.problem);
  }
  Record(session, id, inf, root.string(), package);
  return true;
}

PackageDownload PackageStore::Download(std::string_view id) {
  const service::SessionPool::Lease session = pool_.Acquire();
  const SqlRows package = session->Query(
      "SELECT inf, root, zip_sha256, zip_bytes FROM catalog_packages WHERE id = $1 AND problem = ''", {id});
  if (package.Empty()) throw PackageError("no such driver package");
  const std::filesystem::path folder = std::filesystem::path(package.Text(0, 1)) / FolderOf(package.Text(0, 0));
  PackageDownload download{ZipOf(id), static_cast<std::uintmax_t>(package.Integer(0, 3)), package.Text(0, 2)};
  const std::vector<PackageFile> recorded = RecordedFiles(*session, id);
  // Files changed or removed since the import: not served until read again.
  std::vector<PackageFile> now;
  try {
    // A PackageError leaves now empty, which differs from any recorded list that has files, so the
    // download is refused below.
    now = ListPackage(folder, PathsOf(recorded));
  } catch (const PackageError&) {
  }
  std::error_code error;
  // On error, file_size returns the largest uintmax_t, so a missing archive never matches the
  // recorded size.
  if (now != recorded || std::filesystem::file_size(download.zip, error) != download.bytes) {
    throw PackageChanged("the package changed since the catalogue was read; it is offered again once it is read again");
  }
  return download;
}

}  // namespace vantrel::catalogue
