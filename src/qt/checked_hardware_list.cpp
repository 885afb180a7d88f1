/*
 * Wraps the checked inventory read in a builder that the main window calls when it sends. A
 * SourceError is written to stderr, shown in a message box and turned into an empty result.
 */
#include "qt/checked_hardware_list.h"

#include <iostream>

#include "inventory/checked_inventory.h"
#include "qt/widgets.h"

namespace vantrel {

HardwareListBuilder CheckedHardwareList(SourceOptions options, std::shared_ptr<const CodePage> code_page) {
  // The options and the code page are moved into the closure, so each call reads the source again
  // with the same settings.
  return [options = std::move(options), code_page = std::move(code_page)](QWidget* parent) -> std::optional<HardwareUpload> {
    try {
      return BuildCheckedUpload(options, *code_page);
    } catch (const SourceError& error) {
      std::cerr << "vantrel: " << error.what() << "\n";
      ShowMessage(parent, error.what());
      return std::nullopt;
    }
  };
}

}  // namespace vantrel
