#include "tools/source_options.h"

#include <string_view>

#include "inventory/computer_name.h"
#include "inventory/reg_file.h"
#include "inventory/ansi_value.h"
#include "inventory/tree_provider.h"
#include "inventory/unicode.h"

namespace vantrel {
namespace {

// A registry held in memory (a reg file, the live machine) with its computer name.
class TreeSource final : public OpenedSource {
 public:
  TreeSource(RegistryTree tree, std::unique_ptr<ComputerNameQuery> name, const CodePage& code_page)
      : tree_(std::move(tree)), provider_(tree_, code_page), name_(std::move(name)),
        code_page_(code_page) {}
  InventorySource Source() override { return {provider_, *name_, code_page_}; }

 private:
  RegistryTree tree_;
  TreeProvider provider_;
  std::unique_ptr<ComputerNameQuery> name_;
  const CodePage& code_page_;
};

// The computer name a Windows installation keeps in its registry.
std::string StoredComputerName(const RegistryTree& tree) {
  const RegistryNode* system = tree.Root().FindChild("SYSTEM");
  const RegistryNode* control_set = system ? ResolveCurrentControlSet(*system) : nullptr;
  if (control_set == nullptr && system) control_set = system->FindChild("CurrentControlSet");
  const RegistryNode* key = control_set;
  for (const char* part : {"Control", "ComputerName", "ComputerName"}) {
    key = key ? key->FindChild(part) : nullptr;
  }
  const RegistryValue* value = key ? key->FindValue("ComputerName") : nullptr;
  if (value == nullptr || value->type != kRegSz) return {};
  const std::string text = Utf16LeToUtf8(AsBytes(value->data));
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::unique_ptr<OpenedSource> OpenSource(const SourceOptions& options, const CodePage& code_page) {
  if (options.reg_file) {
    try {
      RegistryTree tree = LoadRegFile(*options.reg_file, code_page);
      auto name = std::make_unique<FixedComputerName>(StoredComputerName(tree), code_page);
      return std::make_unique<TreeSource>(std::move(tree), std::move(name), code_page);
    } catch (const RegFileError& error) {
      throw SourceError(error.what());
    }
  }
  throw SourceError("no registry source given: use --reg FILE");
}

bool ParseSourceOption(int argc, char** argv, int& i, SourceOptions& options) {
  const std::string_view option = argv[i];
  auto argument = [&]() -> std::string {
    if (i + 1 >= argc) throw std::invalid_argument("option " + std::string(option) + " needs an argument");
    return argv[++i];
  };
  if (option == "--reg") {
    options.reg_file = argument();
  } else if (option == "--system-hive") {
    options.system_hive = argument();
  } else if (option == "--software-hive") {
    options.software_hive = argument();
  } else if (option == "--sysfs-root") {
    options.sysfs_root = argument();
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
         "  --sysfs-root DIR       read the live machine from another sysfs tree\n"
         "  --code-page NAME       ANSI code page of registry texts (default WINDOWS-1252)\n";
}

}  // namespace vantrel
