#pragma once
// The memory backend: serves a RegistryTree through the registry seam. Also the
// backend of reg files and of the live Linux machine, which both build a tree.
// The tree must not change while a provider serves it: resolved paths are
// remembered, which makes the inventory's open-per-read cheap.

#include <cstddef>
#include <string_view>

#include "text/code_page.h"
#include "registry/key_handles.h"
#include "registry/registry_provider.h"
#include "registry/registry_tree.h"
#include "registry/resolved_paths.h"

namespace vantrel {

class TreeProvider final : public RegistryProvider {
 public:
  TreeProvider(const RegistryTree& tree, const CodePage& code_page)
      : tree_(tree), code_page_(code_page) {}

  RegStatus OpenKey(RegKey parent, std::string_view path, std::uint32_t access,
                    RegKey& opened) override;
  RegStatus EnumKey(RegKey key, std::uint32_t index, std::span<char> name,
                    std::uint32_t& size) override;
  RegStatus QueryValue(RegKey key, std::string_view name, std::uint32_t& type,
                       std::span<std::byte> data, std::uint32_t& size) override;
  RegStatus CloseKey(RegKey key) override;

  // Keys opened and not yet closed; tests use it to prove nothing leaks.
  [[nodiscard]] std::size_t OpenKeyCount() const { return handles_.OpenCount(); }

 private:
  [[nodiscard]] const RegistryNode* NodeOf(RegKey key) const;
  [[nodiscard]] const RegistryNode* Descend(const RegistryNode* node,
                                            std::string_view ansi_path) const;
  [[nodiscard]] const RegistryNode* Child(const RegistryNode* node, std::string_view name) const;

  const RegistryTree& tree_;
  const CodePage& code_page_;
  ResolvedPaths<const RegistryNode*> resolved_;  // ANSI paths below HKEY_LOCAL_MACHINE
  KeyHandles<const RegistryNode*> handles_;
};

// Resolves "CurrentControlSet" below SYSTEM to ControlSet00N from Select\Current,
// as Windows does; nullptr when the tree has no such control set.
const RegistryNode* ResolveCurrentControlSet(const RegistryNode& system);

}  // namespace vantrel
