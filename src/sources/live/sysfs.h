#pragma once
// Reads a machine's kernel interfaces below a root folder ("/" on the live
// machine, a fixture tree in tests). Every read is bounded, and anything
// missing or unreadable is the empty text, never an error.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sources/limits.h"

namespace vantrel::live {

class MachineFiles {
 public:
  explicit MachineFiles(std::filesystem::path root = "/") : root_(std::move(root)) {}

  // The file's text without trailing whitespace (at most 64 KiB).
  [[nodiscard]] std::string Text(std::string_view relative) const;
  // The file's bytes (at most `limit`), for binary attributes such as EDID.
  [[nodiscard]] std::string Bytes(std::string_view relative,
                                  std::size_t limit = kMaxAttributeBytes) const;

  // Entry names of a folder, sorted; empty when it cannot be listed.
  [[nodiscard]] std::vector<std::string> List(std::string_view relative) const;
  // The last component of a symbolic link's target ("virtio-pci" for .../driver).
  [[nodiscard]] std::string LinkName(std::string_view relative) const;
  [[nodiscard]] bool Exists(std::string_view relative) const;
  // The file's modification date as "M-D-YYYY" (UTC); empty when unknown.
  [[nodiscard]] std::string ModifiedDate(std::string_view relative) const;
  // The path of `relative` resolved through links, relative to the root again.
  [[nodiscard]] std::string Resolve(std::string_view relative) const;

 private:
  [[nodiscard]] std::filesystem::path Full(std::string_view relative) const;
  std::filesystem::path root_;
};

// A hexadecimal attribute ("0x8086") as four upper-case digits ("8086"); `width` digits.
std::string HexAttribute(std::string_view text, int width);

// "KEY=value" lines (uevent, os-release) looked up by key; quotes are removed.
std::string KeyValue(std::string_view text, std::string_view key);

}  // namespace vantrel::live
