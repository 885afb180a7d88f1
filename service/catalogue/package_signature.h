#pragma once
// Whether a driver package is what its vendor signed: the catalogue file its
// INF names, checked, and the INF and every file of the package it names
// found among the catalogue's digests.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/inf_document.h"
#include "catalogue/signed_catalogue.h"

namespace vantrel::catalogue {

// A catalogue file larger than this is not read: real ones stay below a few MiB.
inline constexpr std::uintmax_t kMaxCatalogueFileBytes = std::uintmax_t{64} << 20;

struct PackageSignatures {
  // The signature of each catalogue the INF names, by the architecture its
  // CatalogFile entry is decorated for ("" for CatalogFile and CatalogFile.NT).
  std::map<std::string, CatalogueSignature> by_architecture;
  // The catalogue Windows takes on `architecture` ("" for a model section of
  // every architecture): the decorated entry for it, else the undecorated one.
  [[nodiscard]] const CatalogueSignature& For(std::string_view architecture) const;
  // The key of that catalogue in `by_architecture`; nullopt when there is none (unsigned).
  [[nodiscard]] std::optional<std::string> KeyFor(std::string_view architecture) const;
  // The catalogue's file name for each architecture, as the INF gives it.
  std::map<std::string, std::string> names;

 private:
  CatalogueSignature none_;  // unsigned: the INF names no catalogue
};

// The catalogue files the INF names in [Version], by architecture ("" for
// CatalogFile and CatalogFile.NT, "amd64" for CatalogFile.NTamd64, …).
std::map<std::string, std::string> CatalogueNames(const InfDocument& inf);

// The files of a package folder, listed once for all its INF files. Links
// are not followed, so no file outside the folder is taken for the package's.
class PackageFolder {
 public:
  explicit PackageFolder(std::filesystem::path folder);

  [[nodiscard]] const std::filesystem::path& Path() const { return folder_; }
  // Why the folder could not be listed; empty when it was.
  [[nodiscard]] const std::string& Problem() const { return problem_; }
  // The path of a file as it lies, relative to the folder, for a path an INF
  // gives in any letter case (as Windows' file systems find it); nullopt when
  // there is none or the path leads out of the folder.
  [[nodiscard]] std::optional<std::string> Find(std::string_view relative) const;
  // A digest of the listing (paths, sizes, times): it changes when any file does.
  [[nodiscard]] const std::string& ListingDigest() const { return listing_digest_; }

 private:
  std::filesystem::path folder_;
  std::map<std::string, std::string> by_lower_case_;
  std::string problem_;
  std::string listing_digest_;
};

// What Windows' driver store copies of the package: the INF `inf_name`, its
// catalogue files and the files its SourceDisksFiles sections name, those
// present, as paths relative to the folder.
std::vector<std::string> PackageFilesOf(const InfDocument& inf, std::string_view inf_name, const PackageFolder& folder);

// Checks the catalogues of the INF file `inf_name` in `folder` (whose text is
// `inf`) at `now`. Never throws for the package's content: what does not
// match makes the catalogue kInvalid, with the file at fault in its problem.
PackageSignatures CheckPackageSignatures(const InfDocument& inf, std::string_view inf_name, const PackageFolder& folder,
                                         const TrustedRoots& roots, std::int64_t now);

}  // namespace vantrel::catalogue
