// The Windows source: this machine's registry and computer name.

#include "sources/win32_registry.h"
#include "sources/opened_sources.h"

namespace vantrel {
namespace {

// Wraps the live registry provider and the host computer name; both members are built from
// `code_page` alone.
class Win32Source final : public OpenedSource {
 public:
  explicit Win32Source(const CodePage& code_page) : name_(code_page), code_page_(code_page) {}
  InventorySource Source() override { return {registry_, name_, code_page_}; }

 private:
  Win32RegistryProvider registry_;
  HostComputerName name_;
  const CodePage& code_page_;
};

}  // namespace

std::unique_ptr<OpenedSource> OpenPlatformSource(const SourceOptions& options, const CodePage& code_page) {
  // Linux-only options are rejected rather than silently ignored. A reg file never reaches this
  // function, because OpenSource handles it first.
  if (options.system_hive || options.software_hive || options.machine_root) {
    throw SourceError("hive files and --machine-root are read by the Linux build; this one reads the registry");
  }
  return std::make_unique<Win32Source>(code_page);
}

}  // namespace vantrel
