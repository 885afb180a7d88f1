#pragma once
// One inventory run over a registry source, returned as a value.

#include <cstdint>

#include "inventory/class_table.h"
#include "inventory/code_page.h"
#include "inventory/computer_name.h"
#include "inventory/device_records.h"
#include "inventory/identification.h"
#include "inventory/registry_provider.h"

namespace vantrel {

struct InventorySource {
  RegistryProvider& registry;
  ComputerNameQuery& computer_name;
  const CodePage& code_page;
};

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
