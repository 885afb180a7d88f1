/*
 * Decides whether a driver package is the one its catalogues signed. CatalogueNames reads the
 * CatalogFile entries of [Version] by architecture, PackageFolder lists the folder once by
 * lower-cased path, and NamedFiles turns SourceDisksNames and SourceDisksFiles into package paths.
 * CheckPackageSignatures verifies each catalogue through ReadSignedCatalogue, then CheckMembers
 * looks for the INF and each present named file among its digests. A PackageError raised on the
 * way makes that catalogue kInvalid.
 */
#include "catalogue/package_signature.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "catalogue/authenticode_digest.h"
#include "catalogue/driver_version.h"
#include "catalogue/package_archive.h"
#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

namespace fs = std::filesystem;

// "CatalogFile", "CatalogFile.NT" → ""; "CatalogFile.NTamd64" → "amd64"; nullopt for other keys.
std::optional<std::string> CatalogueArchitecture(std::string_view key) {
  const std::string lower = AsciiLower(Trim(key));
  if (lower == "catalogfile" || lower == "catalogfile.nt") return std::string();
  if (!lower.starts_with("catalogfile.")) return std::nullopt;
  // "catalogfile." is 12 characters, so the rest is the decoration; a decoration that names no
  // architecture means the key is not a catalogue entry.
  std::string architecture = DecorationArchitecture(lower.substr(12));
  if (architecture.empty()) return std::nullopt;
  return architecture;
}

// A relative path of the INF's own, joined and kept inside the package; nullopt when it leaves it.
std::optional<std::string> InsidePackage(const std::vector<std::string>& parts) {
  fs::path joined;
  // In each part, backslashes become slashes and outer spaces, tabs and slashes are trimmed,
  // because a leading slash would make /= replace everything joined so far. {"\drivers", "x64",
  // "a.sys"} gives "drivers/x64/a.sys".
  for (std::string part : parts) {
    std::ranges::replace(part, '\\', '/');
    const std::string_view trimmed = Trim(part, " \t/");
    if (!trimmed.empty()) joined /= std::string(trimmed);
  }
  joined = joined.lexically_normal();
  // Refuses whatever normalising leaves empty, absolute or starting with "..": "a/../../b" becomes
  // "../b" and is refused.
  if (joined.empty() || joined.is_absolute() || *joined.begin() == "..") return std::nullopt;
  return joined.generic_string();
}

std::string Field(const InfDocument& inf, const InfEntry& entry, std::size_t index) {
  return index < entry.fields.size() ? inf.Substitute(entry.fields[index]) : std::string();
}

bool SectionFor(std::string_view section, std::string_view base, std::string_view architecture) {
  if (section == base) return true;
  if (!section.starts_with(std::string(base) + ".")) return false;
  // Matches the base itself or base.<decoration>. With an empty architecture every decoration
  // counts; otherwise only one that names that architecture.
  return architecture.empty() || DecorationArchitecture(section.substr(base.size() + 1)) == architecture;
}

// The files the INF copies on `architecture` ("" for every one), as paths
// relative to its folder: each SourceDisksFiles entry in its disk's folder.
std::set<std::string> NamedFiles(const InfDocument& inf, std::string_view architecture) {
  std::map<std::string, std::string> disk_paths;  // disk ID → its folder
  std::set<std::string> files;
  const std::vector<std::string> names = inf.SectionNames();
  for (const std::string& section : names) {
    if (!SectionFor(section, "sourcedisksnames", architecture)) continue;
    for (const InfEntry& disk : *inf.Section(section)) {
      // Field 3 of a SourceDisksNames entry is the disk's folder; emplace keeps the first folder
      // when a disk ID repeats.
      if (disk.key) disk_paths.emplace(std::string(Trim(inf.Substitute(*disk.key))), Field(inf, disk, 3));
    }
  }
  for (const std::string& section : names) {
    if (!SectionFor(section, "sourcedisksfiles", architecture)) continue;
    for (const InfEntry& file : *inf.Section(section)) {
      if (!file.key) continue;
      // Field 0 is the disk ID and field 1 the subfolder. An unknown disk means no disk folder,
      // and paths that leave the package are dropped.
      const auto disk = disk_paths.find(std::string(Trim(Field(inf, file, 0))));
      const std::string disk_path = disk == disk_paths.end() ? std::string() : disk->second;
      if (auto path = InsidePackage({disk_path, Field(inf, file, 1), inf.Substitute(*file.key)})) files.insert(*path);
    }
  }
  return files;
}

std::vector<std::uint8_t> ReadCatalogueFile(const fs::path& file) {
  std::error_code error;
  // On error, file_size returns the largest uintmax_t; the !error test keeps that from counting as
  // too large, and the open or read below then reports the failure.
  if (fs::file_size(file, error) > kMaxCatalogueFileBytes && !error) {
    throw PackageError(file.filename().string() + " is larger than " + std::to_string(kMaxCatalogueFileBytes >> 20) + " MiB");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PackageError(file.filename().string() + " cannot be opened");
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw PackageError(file.filename().string() + " cannot be read");
  return bytes;
}

// Makes `signature` invalid unless the INF and each file it names (those
// present) are among its digests.
void CheckMembers(CatalogueSignature& signature, const PackageFolder& folder, std::string_view inf_name,
                  const std::set<std::string>& named) {
  // The INF is always checked. Named files are checked only when present, and under the letter
  // case found in the folder.
  std::vector<std::string> checked{std::string(inf_name)};
  for (const std::string& path : named) {
    if (auto file = folder.Find(path)) checked.push_back(std::move(*file));
  }
  for (const std::string& path : checked) {
    bool listed = false;
    for (const auto& [digest, members] : signature.list.members) {
      // A file counts as signed when its Authenticode digest, taken for any one of the kinds that
      // key the members map, is in that kind's set.
      listed = listed || members.contains(AuthenticodeDigest(folder.Path() / path, digest));
    }
    if (!listed) {
      signature.status = SignatureStatus::kInvalid;
      signature.problem = path + " is not the file the catalogue signed";
      return;
    }
  }
}

CatalogueSignature CheckCatalogue(const InfDocument& inf, std::string_view inf_name, const PackageFolder& folder,
                                  const std::string& catalogue_name, const std::string& architecture,
                                  const TrustedRoots& roots, std::int64_t now) {
  CatalogueSignature signature;
  const auto file = folder.Find(catalogue_name);
  if (!file) {
    signature.problem = "the catalogue " + catalogue_name + " is missing";
    return signature;
  }
  try {
    const std::vector<std::uint8_t> bytes = ReadCatalogueFile(folder.Path() / *file);
    signature = ReadSignedCatalogue(Bytes(bytes), roots, now);
    // A catalogue that fails its own check is not used to check members; its problem gets the file
    // name prefixed.
    if (signature.status == SignatureStatus::kInvalid) {
      signature.problem = *file + ": " + signature.problem;
      return signature;
    }
    CheckMembers(signature, folder, inf_name, NamedFiles(inf, architecture));
  } catch (const PackageError& error) {
    signature = {};
    signature.status = SignatureStatus::kInvalid;
    signature.problem = error.what();
  }
  return signature;
}

}  // namespace

std::optional<std::string> PackageSignatures::KeyFor(std::string_view architecture) const {
  // With only {"amd64"}: "amd64" and "" give "amd64", and "arm64" gives nullopt. With {"",
  // "amd64"}, "arm64" falls back to "".
  if (by_architecture.contains(std::string(architecture))) return std::string(architecture);
  if (by_architecture.contains("")) return std::string();
  // A models section of every architecture under one decorated catalogue.
  if (architecture.empty() && by_architecture.size() == 1) return by_architecture.begin()->first;
  return std::nullopt;
}

const CatalogueSignature& PackageSignatures::For(std::string_view architecture) const {
  const auto key = KeyFor(architecture);
  return key ? by_architecture.at(*key) : none_;
}

std::map<std::string, std::string> CatalogueNames(const InfDocument& inf) {
  std::map<std::string, std::string> names;
  const auto* version = inf.Section("Version");
  if (version == nullptr) return names;
  for (const InfEntry& entry : *version) {
    if (!entry.key || entry.fields.empty()) continue;
    if (const auto architecture = CatalogueArchitecture(*entry.key)) {
      // CatalogFile and CatalogFile.NT share the key "", and emplace keeps whichever comes first.
      names.emplace(*architecture, std::string(Trim(inf.Substitute(entry.fields.front()))));
    }
  }
  return names;
}

PackageFolder::PackageFolder(fs::path folder) : folder_(std::move(folder)) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder_, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_symlink(error)) {
      // Link entries are left out, and a linked directory is not entered, so nothing reached
      // through a link is listed.
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(error)) continue;
    const std::string path = it->path().lexically_relative(folder_).generic_string();
    // Keyed by lower-cased path for lookup regardless of case; of two paths that differ only in
    // case, the first one met is kept.
    by_lower_case_.emplace(AsciiLower(path), path);
  }
  if (error) problem_ = folder_.string() + ": " + error.message();
  std::string listing = problem_;
  for (const auto& [lower, path] : by_lower_case_) {
    const fs::path file = folder_ / path;
    // After any problem text, each file adds its path, size and write time, separated by NULs, in
    // key order; a change in any of them changes the digest.
    listing += path + '\0' + std::to_string(fs::file_size(file, error)) + '\0' +
               std::to_string(fs::last_write_time(file, error).time_since_epoch().count()) + '\n';
  }
  listing_digest_ = Sha256OfBytes(listing);
}

std::optional<std::string> PackageFolder::Find(std::string_view relative) const {
  // The path is normalised the same way as the INF's own paths, so "SUB\A.SYS" looks up
  // "sub/a.sys" and returns the stored case, such as "Sub/a.sys".
  const auto inside = InsidePackage({std::string(relative)});
  if (!inside) return std::nullopt;
  const auto found = by_lower_case_.find(AsciiLower(*inside));
  if (found == by_lower_case_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> PackageFilesOf(const InfDocument& inf, std::string_view inf_name, const PackageFolder& folder) {
  // The set removes duplicates and sorts. The INF name is included as given; catalogues and named
  // files, for every architecture, only when found.
  std::set<std::string> files{std::string(inf_name)};
  for (const auto& [architecture, name] : CatalogueNames(inf)) {
    if (auto file = folder.Find(name)) files.insert(std::move(*file));
  }
  for (const std::string& named : NamedFiles(inf, "")) {
    if (auto file = folder.Find(named)) files.insert(std::move(*file));
  }
  return {files.begin(), files.end()};
}

PackageSignatures CheckPackageSignatures(const InfDocument& inf, std::string_view inf_name, const PackageFolder& folder,
                                         const TrustedRoots& roots, std::int64_t now) {
  PackageSignatures signatures;
  signatures.names = CatalogueNames(inf);
  for (const auto& [architecture, name] : signatures.names) {
    // When the folder could not be listed, every named catalogue is marked kInvalid with that
    // problem instead of being read.
    if (folder.Problem().empty()) {
      signatures.by_architecture.emplace(architecture, CheckCatalogue(inf, inf_name, folder, name, architecture, roots, now));
      continue;
    }
    CatalogueSignature& signature = signatures.by_architecture[architecture];
    signature.status = SignatureStatus::kInvalid;
    signature.problem = folder.Problem();
  }
  return signatures;
}

}  // namespace vantrel::catalogue
