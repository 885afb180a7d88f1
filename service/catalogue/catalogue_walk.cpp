/*
 * Lists the INF files under a root folder breadth-first. Run takes folders from a queue and Read
 * lists each one whole. Take sorts every entry: a subfolder is queued one level deeper, a link
 * goes to TakeLink, an INF file is kept, and some other entries are skipped with a reason. Files
 * and skips gather in listing_, and the files are sorted once the queue is empty.
 */
#include "catalogue/catalogue_walk.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

namespace fs = std::filesystem;

// Depth 0 is the root; each subfolder is one more.
struct Folder {
  fs::path path;
  int depth = 0;
};

class Walk {
 public:
  explicit Walk(const fs::path& root) : root_(root) {
    std::error_code error;
    // Link targets are compared against this canonical root. A root that cannot be resolved, or is
    // not a folder, throws.
    canonical_root_ = fs::canonical(root, error);
    if (error || !fs::is_directory(canonical_root_, error)) throw std::runtime_error(root.string() + ": not a folder");
  }

  CatalogueListing Run() {
    std::deque<Folder> folders{{root_, 0}};
    while (!folders.empty()) {
      const Folder folder = std::move(folders.front());
      folders.pop_front();
      Read(folder, folders);
    }
    // Sorted so the listing does not depend on the order in which the filesystem returns entries.
    std::ranges::sort(listing_.files);
    return std::move(listing_);
  }

 private:
  // Lists one folder whole before the next is opened, so that at most one
  // descriptor is held whatever the depth.
  void Read(const Folder& folder, std::deque<Folder>& folders) {
    std::error_code error;
    fs::directory_iterator it(folder.path, error);
    if (error) {
      // Only an unreadable root fails the walk; an unreadable deeper folder is recorded as
      // skipped.
      if (folder.depth == 0) throw std::runtime_error(root_.string() + ": " + error.message());
      Skip(folder.path, "cannot be read: " + error.message());
      return;
    }
    // An error while advancing ends the loop and keeps the entries already taken.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) Take(it->path(), folder, folders);
    if (error) Skip(folder.path, "cannot be read to the end: " + error.message());
  }

  void Take(const fs::path& path, const Folder& folder, std::deque<Folder>& folders) {
    const std::string name = path.filename().string();
    // ValidUtf8 changes a name that is not valid UTF-8, so any difference rejects the name.
    if (ValidUtf8(name) != name) return Skip(path, "the name is not UTF-8");
    std::error_code error;
    // symlink_status describes the link itself, so links reach TakeLink instead of being treated
    // as what they point to.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) return Skip(path, error.message());
    if (fs::is_symlink(status)) return TakeLink(path);
    if (fs::is_directory(status)) {
      // The root's children are at depth 1, so a folder at depth 64 is still read and one at depth
      // 65 is skipped.
      if (folder.depth + 1 > kMaxCatalogueDepth) {
        return Skip(path, "deeper than " + std::to_string(kMaxCatalogueDepth) + " folders");
      }
      folders.push_back({path, folder.depth + 1});
      return;
    }
    // Files without an INF name are left out, with no reason recorded.
    if (!IsInf(path)) return;
    if (!fs::is_regular_file(status)) return Skip(path, "not a regular file");
    listing_.files.push_back(path);
  }

  void TakeLink(const fs::path& path) {
    std::error_code error;
    const fs::path target = fs::canonical(path, error);
    if (error) return Skip(path, "a link that leads nowhere: " + error.message());
    // An error here leaves a status that is neither a folder nor a regular file, so the link ends
    // up skipped as not a regular file.
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) return Skip(path, "a link to a folder, not followed");
    // The link's own name must be an INF name, not its target's.
    if (!IsInf(path)) return;
    if (!fs::is_regular_file(status)) return Skip(path, "not a regular file");
    // Compares whole path components: the target is inside only when it begins with every
    // component of the canonical root. A sibling folder whose name merely starts the same fails.
    const auto inside = std::mismatch(canonical_root_.begin(), canonical_root_.end(), target.begin(), target.end());
    if (inside.first != canonical_root_.end()) return Skip(path, "a link that leaves the catalogue");
    listing_.files.push_back(path);
  }

  void Skip(const fs::path& path, const std::string& reason) {
    // Paths are shown relative to root_ as given, not to the canonical root.
    listing_.skipped.push_back(ValidUtf8(path.lexically_relative(root_).generic_string()) + ": " + reason);
  }

  fs::path root_;
  fs::path canonical_root_;
  CatalogueListing listing_;
};

}  // namespace

bool IsInf(const fs::path& file) {
  const std::string extension = AsciiLower(file.extension().string());
  return extension == ".inf" || extension == ".inx";
}

CatalogueListing ListCatalogue(const fs::path& folder) { return Walk(folder).Run(); }

}  // namespace vantrel::catalogue
