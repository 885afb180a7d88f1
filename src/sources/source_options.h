#pragma once
// The registry sources a program can read from, chosen by command-line options
// shared by vantrel-inventory and the desktop client.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "text/code_page.h"
#include "registry/inventory_source.h"

namespace vantrel {

struct SourceOptions {
  std::optional<std::filesystem::path> reg_file;
  std::optional<std::filesystem::path> system_hive;
  std::optional<std::filesystem::path> software_hive;
  // The live machine's root folder ("/"); tests point it at a fixture tree.
  std::optional<std::filesystem::path> machine_root;
  std::string code_page{CodePage::kDefaultName};
};

// A source that cannot be read; the message names the file and the reason.
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An opened registry source with everything it owns.
class OpenedSource {
 public:
  virtual ~OpenedSource() = default;
  [[nodiscard]] virtual InventorySource Source() = 0;
  // Damage found while reading, as one line naming the file; empty when clean.
  [[nodiscard]] virtual std::string Problem() const { return {}; }
};

// Throws SourceError when a file cannot be read, std::invalid_argument for an
// unknown code page.
std::unique_ptr<OpenedSource> OpenSource(const SourceOptions& options, const CodePage& code_page);

// Parses one source option at argv[i] (advancing i past its argument); false
// when argv[i] is not a source option. Throws std::invalid_argument when the
// option's argument is missing.
bool ParseSourceOption(int argc, char** argv, int& i, SourceOptions& options);

// The lines --help prints for the source options.
std::string SourceOptionsHelp();

}  // namespace vantrel
