#pragma once
// The inventory's records: ordered lists of labelled values with fixed labels.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct PropertyEntry {
  std::string_view Label;  // always one of the inventory's fixed label texts
  std::string Value;

  bool operator==(const PropertyEntry&) const = default;
};

using PropertyList = std::vector<PropertyEntry>;

}  // namespace vantrel
