#pragma once
// Loads a registry export ("Windows Registry Editor Version 5.00" in UTF-16LE
// or UTF-8, or "REGEDIT4" in the ANSI code page) into a RegistryTree. Only
// HKEY_LOCAL_MACHINE is kept; keys of other roots are skipped.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/code_page.h"
#include "registry/registry_tree.h"

namespace vantrel {

// A file that is not a registry export, or a line that cannot be read. The
// message names the line ("line 12: ...").
class RegFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `code_page` decodes REGEDIT4 files, whose texts are ANSI.
RegistryTree ParseRegFile(std::string_view bytes, const CodePage& code_page);

// Reads and parses a file; errors name the file.
RegistryTree LoadRegFile(const std::filesystem::path& file, const CodePage& code_page);

}  // namespace vantrel
