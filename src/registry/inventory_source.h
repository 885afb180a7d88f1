#pragma once
// What an inventory reads: a registry, the machine's name and the code page of
// both. A source opens these; the inventory only reads them.

#include "text/code_page.h"
#include "registry/computer_name.h"
#include "registry/registry_provider.h"

namespace vantrel {

struct InventorySource {
  RegistryProvider& registry;
  ComputerNameQuery& computer_name;
  const CodePage& code_page;
};

}  // namespace vantrel
