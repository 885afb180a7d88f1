#pragma once
// How much a registry source remembers of the keys it has opened. A walk
// touches each key a few times and moves on, so a few thousand entries hold
// its working set; the bound keeps a hostile hive or export of millions of
// keys from growing the caches without end (a full cache starts over).

#include <cstddef>

namespace vantrel {

inline constexpr std::size_t kResolvedPathCapacity = 8192;  // key path -> node
inline constexpr std::size_t kKeyIndexCapacity = 8192;      // node -> its subkey and value indexes

}  // namespace vantrel
