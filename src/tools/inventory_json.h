#pragma once
// The whole inventory of a run as JSON. The shape is documented in README.md
// and kept stable: new fields may be added, none renamed or removed.

#include <string>

#include "inventory/inventory.h"

namespace vantrel {

std::string InventoryToJson(const InventorySnapshot& run, const std::string& hardware_list);

}  // namespace vantrel
