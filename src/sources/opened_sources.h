#pragma once
// The opened sources behind OpenSource, one per kind, and the platform's part.

#include <memory>

#include "registry/computer_name.h"
#include "registry/registry_tree.h"
#include "registry/tree_provider.h"
#include "sources/source_options.h"

namespace vantrel {

// A registry held in memory (a reg file, the live Linux machine) with its computer name.
class TreeSource final : public OpenedSource {
 public:
  // Without a name query, the name the registry itself keeps is used.
  TreeSource(RegistryTree tree, std::unique_ptr<ComputerNameQuery> name, const CodePage& code_page)
      : tree_(std::move(tree)), provider_(tree_, code_page),
        name_(name ? std::move(name) : StoredComputerName(provider_, code_page)), code_page_(code_page) {}
  InventorySource Source() override { return {provider_, *name_, code_page_}; }

 private:
  RegistryTree tree_;
  TreeProvider provider_;
  std::unique_ptr<ComputerNameQuery> name_;
  const CodePage& code_page_;
};

// Every source but a reg file: hives and the live machine on Linux, the
// registry itself on Windows.
std::unique_ptr<OpenedSource> OpenPlatformSource(const SourceOptions& options, const CodePage& code_page);

}  // namespace vantrel
