#pragma once
// Bounds on what a source's files can make us hold. Registry exports, hives
// and sysfs trees may come from anywhere; a real one stays far below each.

#include <cstddef>

namespace vantrel {

// A registry export: the largest real ones are a few hundred MiB.
inline constexpr std::size_t kMaxRegFileBytes = std::size_t{1} << 30;
// One value's data; the inventory reads at most 1 KiB of any value.
inline constexpr std::size_t kMaxRegValueBytes = std::size_t{16} << 20;
// Key nesting; real registries stay below 30 levels.
inline constexpr std::size_t kMaxRegKeyDepth = 512;
// A sysfs attribute: one page of text, or an EDID block of a few hundred bytes.
inline constexpr std::size_t kMaxAttributeBytes = 64 * 1024;
// The pci.ids / usb.ids databases are a few MiB and read whole.
inline constexpr std::size_t kMaxIdsFileBytes = std::size_t{64} << 20;

}  // namespace vantrel
