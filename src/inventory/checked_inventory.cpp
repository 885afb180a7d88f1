/*
 * Opens the source, takes the inventory, and turns a problem reported by the source into a thrown
 * SourceError.
 */
#include "inventory/checked_inventory.h"

namespace vantrel {

InventorySnapshot TakeCheckedInventory(const SourceOptions& options, const CodePage& code_page) {
  auto opened = OpenSource(options, code_page);
  InventorySnapshot run = TakeInventory(opened->Source());
  // Checked only after the walk, so anything the source reports by then is caught; on a problem
  // the snapshot is dropped.
  if (std::string problem = opened->Problem(); !problem.empty()) throw SourceError(std::move(problem));
  return run;
}

HardwareUpload BuildCheckedUpload(const SourceOptions& options, const CodePage& code_page) {
  return EncodeHardwareUpload(TakeCheckedInventory(options, code_page));
}

}  // namespace vantrel
