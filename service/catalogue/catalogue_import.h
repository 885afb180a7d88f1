#pragma once
// Reads the catalogue folder into the database: every model entry of its INF
// files, re-read where a file's size or time changed, dropped where a file is
// gone (and again where a file of its package changed, so that its catalogue
// is checked again); then the packages for download. One process imports at a time. On
// PostgreSQL other processes see the new catalogue once it is whole; on
// SQLite, whose one writer uploads wait for, it is committed a batch of files
// at a time.

#include <cstdint>
#include <filesystem>

#include "catalogue/import_report.h"
#include "catalogue/package_store.h"
#include "catalogue/trusted_roots.h"
#include "store/session_pool.h"

namespace vantrel::catalogue {

// Reads `folder` recursively (*.inf, *.inx), each package's catalogues checked
// against `roots` at `now` (seconds since 1970); throws DatabaseError when the
// database cannot be written, std::runtime_error when the folder cannot be read.
ImportReport ImportCatalogue(service::SessionPool& pool, PackageStore& packages, const TrustedRoots& roots,
                             const std::filesystem::path& folder, std::int64_t now);

}  // namespace vantrel::catalogue
