#include "inventory/device_walk.h"

#include <optional>

#include "registry/text_helpers.h"
#include "text/unicode.h"

namespace vantrel {
namespace {

std::string ClassOfKey(const RegistryReader& registry, const SystemFacts& facts,
                       const std::string& key_path) {
  if (facts.OsProductName == kWindows95ProductName) {
    return AsciiUpper(registry.ReadRegistryValue(key_path, "Class"));
  }
  // The class key path is formed and read even when the GUID text is empty.
  const std::string guid = registry.ReadRegistryValue(key_path, "ClassGUID");
  return AsciiUpper(registry.ReadRegistryValue(facts.ClassRoot + "\\" + guid, "Class"));
}

}  // namespace

std::int32_t CollectDevices(const RegistryReader& registry, const SystemFacts& facts,
                            std::string_view filter, DeviceInventory& inventory) {
  inventory = DeviceInventory{};
  const std::string upper_filter = AsciiUpper(filter);
  WalkState state;
  state.Path = facts.EnumRoot;
  while (state.Depth != -1) WalkEnumKey(registry, facts, upper_filter, state, inventory);
  return inventory.LastDevice;
}

void WalkEnumKey(const RegistryReader& registry, const SystemFacts& facts,
                 std::string_view upper_filter, WalkState& state, DeviceInventory& inventory) {
  if (state.Depth == -1) return;
  auto& cursor = state.EnumCursors[static_cast<std::size_t>(state.Depth)];

  std::optional<std::string> name;
  {
    const ScopedKey key = registry.Open(state.Path);
    name = registry.EnumSubkeyName(key, static_cast<std::uint32_t>(cursor));
  }
  if (!name) {
    cursor = 0;
    --state.Depth;
    state.Path = SplitAtSeparator(state.Path, "\\", true, false);
    return;
  }

  // A name that is empty once cut at its NUL would name this very key again:
  // entering it would walk the same tree over and over. It is skipped.
  if (name->empty()) {
    ++cursor;
    return;
  }
  std::string child = state.Path + "\\" + *name;
  const std::string key_class = ClassOfKey(registry, facts, child);
  ++cursor;
  if ((upper_filter == "ALL" && !key_class.empty()) || key_class == upper_filter) {
    CollectDevice(registry, facts, key_class, child, inventory);
  } else if (key_class.empty()) {
    // A device Windows has no class for is still a device; the walk goes on
    // into it as into any branch.
    if (upper_filter == "ALL") CollectDeviceWithoutDriver(registry, key_class, child, inventory);
    if (static_cast<std::size_t>(state.Depth) + 1 < kEnumCursorCount) {
      ++state.Depth;
      state.Path = std::move(child);
    }
  }
}

}  // namespace vantrel
