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

// Checks the catalogues of the INF file `inf_file` (whose text is `inf`) at
// `now`. Never throws for the package's content: what does not match makes
// the catalogue kInvalid, with the file at fault in its problem.
PackageSignatures CheckPackageSignatures(const InfDocument& inf, const std::filesystem::path& inf_file,
                                         const TrustedRoots& roots, std::int64_t now);

}  // namespace vantrel::catalogue
