#pragma once
// An in-memory registry: keys with subkeys and typed values, names matched
// without regard to case, subkeys listed in the registry's own order (names
// compared in upper case). Value data is kept as the registry stores it, so
// strings are UTF-16LE with their terminating NUL.

#include <cstdint>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_provider.h"
#include "text/unicode.h"

namespace vantrel {

struct RegistryValue {
  std::string name;  // UTF-8; empty for the default value
  std::uint32_t type = 0;
  std::string data;  // raw bytes
};

class RegistryNode {
 public:
  explicit RegistryNode(std::string name) : name_(std::move(name)) {}

  [[nodiscard]] const std::string& Name() const { return name_; }

  [[nodiscard]] const RegistryNode* FindChild(std::string_view name) const;
  [[nodiscard]] RegistryNode* FindChild(std::string_view name);
  RegistryNode& GetOrAddChild(std::string_view name);
  bool RemoveChild(std::string_view name);
  // Subkeys in enumeration order.
  [[nodiscard]] const std::vector<const RegistryNode*>& Children() const;

  [[nodiscard]] const RegistryValue* FindValue(std::string_view name) const;
  void SetValue(std::string_view name, std::uint32_t type, std::string data);
  bool RemoveValue(std::string_view name);
  [[nodiscard]] const std::vector<RegistryValue>& Values() const { return values_; }

  // Convenience setters that store data in the registry's own encoding.
  void SetString(std::string_view name, std::string_view utf8, std::uint32_t type = kRegSz);
  void SetMultiString(std::string_view name, const std::vector<std::string>& utf8);
  void SetDword(std::string_view name, std::uint32_t value);

 private:
  std::string name_;
  std::unordered_map<std::string, std::unique_ptr<RegistryNode>, FoldedHash, FoldedEqual> children_;
  mutable std::vector<const RegistryNode*> ordered_;  // sorted on first use after a change
  mutable bool ordered_stale_ = false;
  std::vector<RegistryValue> values_;
};

// Root of a tree that holds HKEY_LOCAL_MACHINE's subkeys.
class RegistryTree {
 public:
  RegistryTree() : root_(std::make_unique<RegistryNode>("HKEY_LOCAL_MACHINE")) {}
  [[nodiscard]] RegistryNode& Root() { return *root_; }
  [[nodiscard]] const RegistryNode& Root() const { return *root_; }

  // Creates every key of a '\'-separated path below the root.
  RegistryNode& CreateKey(std::string_view path);
  // Removes the key at `path` with all its subkeys; false if it did not exist.
  bool DeleteKey(std::string_view path);

 private:
  std::unique_ptr<RegistryNode> root_;
};

// Splits a '\'-separated key path into its components, dropping empty ones.
std::vector<std::string_view> SplitKeyPath(std::string_view path);

}  // namespace vantrel
