#pragma once
// Writes a registry tree into a hive file with libhivex, starting from an empty
// hive: used to make synthetic hives for benchmarks, fuzz seeds and tests.

#include <hivex.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "registry/registry_tree.h"
#include "minimal_hive.h"

namespace vantrel::bench {

namespace detail {

inline void WriteNode(hive_h* hive, hive_node_h node, const RegistryNode& source) {
  std::vector<hive_set_value> values;
  for (const RegistryValue& value : source.Values()) {
    hive_set_value set{const_cast<char*>(value.name.c_str()), {}, value.data.size(), const_cast<char*>(value.data.data())};
    std::memcpy(&set.t, &value.type, sizeof(set.t));  // any 32-bit type, which the enumeration cannot name
    values.push_back(set);
  }
  if (!values.empty() && hivex_node_set_values(hive, node, values.size(), values.data(), 0) != 0) {
    throw std::runtime_error("cannot set the values of " + source.Name());
  }
  for (const RegistryNode* child : source.Children()) {
    const hive_node_h added = hivex_node_add_child(hive, node, child->Name().c_str());
    if (added == 0) throw std::runtime_error("cannot add the key " + child->Name());
    WriteNode(hive, added, *child);
  }
}

}  // namespace detail

// Writes `root` (the node that becomes the hive's root key) to `file`.
inline void WriteHive(const RegistryNode& root, const std::filesystem::path& file) {
  const std::filesystem::path empty = file.string() + ".empty";
  std::ofstream(empty, std::ios::binary) << MinimalHive();
  hive_h* hive = hivex_open(empty.c_str(), HIVEX_OPEN_WRITE);
  if (hive == nullptr) throw std::runtime_error("libhivex refused the empty hive");
  try {
    detail::WriteNode(hive, hivex_root(hive), root);
  } catch (...) {
    hivex_close(hive);
    throw;
  }
  const bool committed = hivex_commit(hive, file.c_str(), 0) == 0;
  hivex_close(hive);
  std::filesystem::remove(empty);
  if (!committed) throw std::runtime_error("cannot write " + file.string());
}

// A SYSTEM hive from a tree whose SYSTEM key holds CurrentControlSet: written as
// ControlSet001 with Select\Current = 1, as Windows keeps it on disk.
inline void WriteSystemHive(const RegistryTree& tree, const std::filesystem::path& file) {
  RegistryNode system("SYSTEM");
  const RegistryNode* source = tree.Root().FindChild("SYSTEM");
  const RegistryNode* current = source ? source->FindChild("CurrentControlSet") : nullptr;
  struct Copier {
    static void Copy(const RegistryNode& from, RegistryNode& to) {
      for (const auto& value : from.Values()) to.SetValue(value.name, value.type, value.data);
      for (const RegistryNode* child : from.Children()) Copy(*child, to.GetOrAddChild(child->Name()));
    }
  };
  if (current != nullptr) Copier::Copy(*current, system.GetOrAddChild("ControlSet001"));
  system.GetOrAddChild("Select").SetDword("Current", 1);
  WriteHive(system, file);
}

}  // namespace vantrel::bench
