#pragma once
// The INF files of a catalogue folder, found the way an operator expects: one
// folder open at a time (any depth within reason, any descriptor limit), links
// to files followed only within the catalogue, links to folders never, and a
// reason for every entry passed over.

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::catalogue {

// Deeper folders are passed over: no driver package nests this deep.
inline constexpr int kMaxCatalogueDepth = 64;

struct CatalogueListing {
  std::vector<std::filesystem::path> files;  // *.inf and *.inx, sorted
  std::vector<std::string> skipped;          // "PATH: reason", PATH relative to the folder
};

// Throws std::runtime_error naming `folder` when it is no folder or cannot be read.
CatalogueListing ListCatalogue(const std::filesystem::path& folder);

// True for an INF file's name: *.inf or *.inx in any letter case.
bool IsInf(const std::filesystem::path& file);

}  // namespace vantrel::catalogue
