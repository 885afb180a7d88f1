/*
 * Turns the source options into an opened registry source. The order of precedence is a .reg file
 * first, then offline hives, and otherwise the live machine read from files under a root folder.
 * Each source pairs a registry provider with a computer-name query and the code page, and errors
 * specific to a format are rethrown as SourceError. ParseSourceOption and SourceOptionsHelp cover
 * the matching command-line options.
 */
#include "tools/source_options.h"

#include <string_view>

#include "inventory/computer_name.h"
#include "inventory/hive_provider.h"
#include "inventory/linux/live_registry.h"
#include "inventory/registry_reader.h"
#include "inventory/reg_file.h"
#include "inventory/ansi_value.h"
#include "inventory/tree_provider.h"
#include "inventory/unicode.h"

namespace vantrel {
namespace {

// The computer name a Windows installation keeps in its registry.
std::unique_ptr<ComputerNameQuery> StoredComputerName(RegistryProvider& registry,
                                                      const CodePage& code_page) {
  // Reads the name from the registry being opened, through the given provider and code page.
  const RegistryReader reader(registry, code_page);
  return std::make_unique<FixedComputerName>(
      reader.ReadRegistryValue("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                               "ComputerName"),
      code_page);
}

class HiveSource final : public OpenedSource {
 public:
  // provider_ is declared before name_, so it is fully built before StoredComputerName reads from
  // it; reordering the members would break this.
  HiveSource(std::optional<HiveFile> system, std::optional<HiveFile> software,
             const CodePage& code_page)
      : provider_(std::move(system), std::move(software), code_page),
        name_(StoredComputerName(provider_, code_page)), code_page_(code_page) {}
  // The returned source refers to members of this object and to the caller's CodePage, so both
  // must outlive it.
  InventorySource Source() override { return {provider_, *name_, code_page_}; }
  // Passes on the hive provider's damage report.
  std::string Problem() const override { return provider_.DamageReport(); }

 private:
  HiveProvider provider_;
  std::unique_ptr<ComputerNameQuery> name_;
  const CodePage& code_page_;
};

// A registry held in memory (a reg file, the live machine) with its computer name.
class TreeSource final : public OpenedSource {
 public:
  // Without a name query, the name the registry itself keeps is used.
  TreeSource(RegistryTree tree, std::unique_ptr<ComputerNameQuery> name, const CodePage& code_page)
      : tree_(std::move(tree)), provider_(tree_, code_page),
        name_(name ? std::move(name) : StoredComputerName(provider_, code_page)),
        code_page_(code_page) {}
  // Members are initialised in declaration order: tree_ is moved in before provider_ is built from
  // it, and provider_ exists before a stored name is read.
  InventorySource Source() override { return {provider_, *name_, code_page_}; }

 private:
  RegistryTree tree_;
  TreeProvider provider_;
  std::unique_ptr<ComputerNameQuery> name_;
  const CodePage& code_page_;
};

// A hive that was not given stays absent, so either hive can be opened alone.
std::optional<HiveFile> OpenHive(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  return HiveFile::Open(*file);
}

}  // namespace

// The first source type given wins; any hive or reg-file options after it are ignored.
std::unique_ptr<OpenedSource> OpenSource(const SourceOptions& options, const CodePage& code_page) {
  if (options.reg_file) {
    try {
      return std::make_unique<TreeSource>(LoadRegFile(*options.reg_file, code_page), nullptr,
                                          code_page);
    } catch (const RegFileError& error) {
      // Rethrown as SourceError so main reports it with exit status 1.
      throw SourceError(error.what());
    }
  }
  if (options.system_hive || options.software_hive) {
    try {
      return std::make_unique<HiveSource>(OpenHive(options.system_hive),
                                          OpenHive(options.software_hive), code_page);
    } catch (const HiveError& error) {
      throw SourceError(error.what());
    }
  }
  // The live machine, presented as a registry; its name is the host name.
  const std::filesystem::path root = options.machine_root.value_or("/");
  if (!std::filesystem::is_directory(root)) {
    throw SourceError(root.string() + ": not a folder");
  }
  const live::MachineFiles files(root);
  // A copied machine takes its name from the hostname file read through MachineFiles; the running
  // machine asks the host. The explicit unique_ptr to the base type gives both branches of the
  // conditional one type.
  auto name = options.machine_root
                  ? std::unique_ptr<ComputerNameQuery>(std::make_unique<FixedComputerName>(
                        files.Text("/proc/sys/kernel/hostname"), code_page))
                  : std::make_unique<HostComputerName>(code_page);
  return std::make_unique<TreeSource>(live::BuildLiveRegistry(files), std::move(name), code_page);
}

// On a match, i is left on the option's last argument; on no match, returns false and leaves i
// alone so other parsers can try the same argument.
bool ParseSourceOption(int argc, char** argv, int& i, SourceOptions& options) {
  const std::string_view option = argv[i];
  auto argument = [&]() -> std::string {
    // Throws invalid_argument when the option is the last argument, and main reports that as a
    // usage error.
    if (i + 1 >= argc) throw std::invalid_argument("option " + std::string(option) + " needs an argument");
    return argv[++i];
  };
  // Giving an option again overwrites the earlier value.
  if (option == "--reg") {
    options.reg_file = argument();
  } else if (option == "--system-hive") {
    options.system_hive = argument();
  } else if (option == "--software-hive") {
    options.software_hive = argument();
  } else if (option == "--machine-root") {
    options.machine_root = argument();
  } else if (option == "--code-page") {
    options.code_page = argument();
  } else {
    return false;
  }
  return true;
}

std::string SourceOptionsHelp() {
  return "  --reg FILE             read a registry export (.reg, REGEDIT4 or version 5)\n"
         "  --system-hive FILE     read an offline Windows SYSTEM hive\n"
         "  --software-hive FILE   read an offline Windows SOFTWARE hive\n"
         "  --machine-root DIR     read the live machine from a copy of its /sys, /proc\n"
         "                         and /etc below DIR (default: this machine)\n"
         "  --code-page NAME       ANSI code page of registry texts (default WINDOWS-1252)\n";
}

}  // namespace vantrel
