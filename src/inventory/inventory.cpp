/*
 * Runs one inventory: the computer name, then platform, facts and roots, which the class table and
 * the device walk rely on, then a walk over every classed device. Its LastDevice also stands in
 * run.Inventory.
 */
#include "inventory/inventory.h"

#include "inventory/device_walk.h"
#include "text/unicode.h"

namespace vantrel {

InventorySnapshot TakeInventory(const InventorySource& source) {
  InventorySnapshot run;
  run.Facts.ComputerName = ReadComputerName(source.computer_name, source.code_page);
  const RegistryReader registry = SelectRegistryRoot(source.registry, source.code_page);
  DetectPlatform(registry, run.Facts);
  ReadSystemFacts(registry, run.Facts);
  SelectEnumerationRoots(run.Facts);
  LoadDeviceClassTable(registry, run.Facts, run.Classes);
  run.LastDevice = CollectDevices(registry, run.Facts, AsciiUpper("All"), run.Inventory);
  return run;
}

}  // namespace vantrel
