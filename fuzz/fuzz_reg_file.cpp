// Registry exports from anywhere: parse, then take the inventory of what parsed.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sources/reg_file.h"
#include "registry/tree_provider.h"
#include "inventory/hardware_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::CodePage code_page;
  try {
    // A RegFileError is an accepted refusal.
    const vantrel::RegistryTree tree =
        vantrel::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size), code_page);
    vantrel::TreeProvider provider(tree, code_page);
    vantrel::FixedComputerName name("FUZZ", code_page);
    // Every list built from a tree that parsed must carry a DriverCount field. Otherwise the
    // fuzzer traps.
    const std::string list = vantrel::BuildHardwareList({provider, name, code_page});
    if (list.find("&DriverCount=") == std::string::npos) __builtin_trap();
  } catch (const vantrel::RegFileError&) {
  }
  return 0;
}
