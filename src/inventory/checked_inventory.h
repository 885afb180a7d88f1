#pragma once
// The one way every program takes an inventory: open the source, take the
// inventory, and fail with the source's own error when it cannot be opened
// or turns out damaged; a damaged source would give a partial list that
// looks whole.

#include <string>

#include "inventory/device_details.h"
#include "inventory/inventory.h"
#include "sources/source_options.h"

namespace vantrel {

// Throws SourceError (naming the file and the reason) and
// std::invalid_argument for an unknown code page.
InventorySnapshot TakeCheckedInventory(const SourceOptions& options, const CodePage& code_page);

// The same, encoded for the upload.
HardwareUpload BuildCheckedUpload(const SourceOptions& options, const CodePage& code_page);

}  // namespace vantrel
