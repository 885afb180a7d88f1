#pragma once
// A small registry built in code, served through the real seam.

#include <string_view>

#include "text/code_page.h"
#include "registry/registry_reader.h"
#include "registry/registry_tree.h"
#include "registry/tree_provider.h"

namespace vantrel::test {

struct TestRegistry {
  CodePage code_page;
  RegistryTree tree;
  TreeProvider provider{tree, code_page};

  RegistryNode& Key(std::string_view path) { return tree.CreateKey(path); }
  [[nodiscard]] RegistryReader Reader() { return RegistryReader(provider, code_page); }
};

}  // namespace vantrel::test
