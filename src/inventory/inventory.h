#pragma once
// One inventory run over a registry source, returned as a value.

#include <cstdint>

#include "inventory/class_table.h"
#include "text/code_page.h"
#include "registry/computer_name.h"
#include "inventory/device_records.h"
#include "inventory/identification.h"
#include "registry/inventory_source.h"

namespace vantrel {

struct InventorySnapshot {
  SystemFacts Facts;
  DeviceClasses Classes;
  DeviceInventory Inventory;
  std::int32_t LastDevice = -1;  // what CollectDevices returned

  bool operator==(const InventorySnapshot&) const = default;
};

// Identification, class table and device walk (filter "ALL"), in that order.
InventorySnapshot TakeInventory(const InventorySource& source);

}  // namespace vantrel
