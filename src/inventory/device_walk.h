#pragma once
// The depth-first walk over the device tree below EnumRoot. A key with a class
// is a leaf (handed to CollectDevice when it passes the filter, never entered);
// a key without one is a branch the walk goes down into. The walk is an
// iterative loop over a fixed per-depth cursor table.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "inventory/device_records.h"
#include "inventory/identification.h"
#include "registry/registry_reader.h"

namespace vantrel {

// Cursors for depths 0 to 100. A branch met at the last depth is not entered.
inline constexpr std::size_t kEnumCursorCount = 101;

struct WalkState {
  std::array<std::int32_t, kEnumCursorCount> EnumCursors{};
  std::int32_t Depth = 0;
  std::string Path;
};

// Empties `inventory`, walks the tree and returns LastDevice (-1 for none).
std::int32_t CollectDevices(const RegistryReader& registry, const SystemFacts& facts,
                            std::string_view filter, DeviceInventory& inventory);

// One step of the walk; the whole state of a walk is `state`.
void WalkEnumKey(const RegistryReader& registry, const SystemFacts& facts,
                 std::string_view upper_filter, WalkState& state, DeviceInventory& inventory);

}  // namespace vantrel
