// The Linux sources: offline Windows hives and the running machine.

#include "sources/hive_provider.h"
#include "sources/live/live_registry.h"
#include "sources/opened_sources.h"

namespace vantrel {
namespace {

// Reads offline hives through HiveProvider. `provider_` is declared before `name_` and so is built
// first, which StoredComputerName needs because it reads the name from the provider.
class HiveSource final : public OpenedSource {
 public:
  HiveSource(std::optional<HiveFile> system, std::optional<HiveFile> software, const CodePage& code_page)
      : provider_(std::move(system), std::move(software), code_page),
        name_(StoredComputerName(provider_, code_page)), code_page_(code_page) {}
  InventorySource Source() override { return {provider_, *name_, code_page_}; }
  // Passes on the provider's damage report, so a partly readable hive opens successfully and
  // reports its damage here.
  std::string Problem() const override { return provider_.DamageReport(); }

 private:
  HiveProvider provider_;
  std::unique_ptr<ComputerNameQuery> name_;
  const CodePage& code_page_;
};

// An option that was not given yields no hive rather than an error, so either hive may be opened
// on its own.
std::optional<HiveFile> OpenHive(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  return HiveFile::Open(*file);
}

}  // namespace

std::unique_ptr<OpenedSource> OpenPlatformSource(const SourceOptions& options, const CodePage& code_page) {
  // Either hive option selects the hive source; `machine_root` is then ignored.
  if (options.system_hive || options.software_hive) {
    try {
      return std::make_unique<HiveSource>(OpenHive(options.system_hive), OpenHive(options.software_hive), code_page);
    } catch (const HiveError& error) {
      // Rethrows as SourceError so that callers of OpenSource catch a single error type.
      throw SourceError(error.what());
    }
  }
  // The live machine, presented as a registry; its name is the host name.
  const std::filesystem::path root = options.machine_root.value_or("/");
  if (!std::filesystem::is_directory(root)) throw SourceError(root.string() + ": not a folder");
  const live::MachineFiles files(root);
  // With a machine root, the host name is read through `files`, which was opened at that root;
  // otherwise it is queried from the running host. The explicit unique_ptr gives both branches of
  // the conditional the same type.
  auto name = options.machine_root ? std::unique_ptr<ComputerNameQuery>(std::make_unique<FixedComputerName>(
                                         files.Text("/proc/sys/kernel/hostname"), code_page))
                                   : std::make_unique<HostComputerName>(code_page);
  return std::make_unique<TreeSource>(live::BuildLiveRegistry(files), std::move(name), code_page);
}

}  // namespace vantrel
