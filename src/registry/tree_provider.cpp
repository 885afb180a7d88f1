/*
 * Answers registry calls from a RegistryTree. HKEY_LOCAL_MACHINE is the tree's root, and every
 * other key handle maps to a node through handles_. Paths arrive in ANSI, are converted with the
 * code page, and are walked one component at a time through Child, which also maps
 * SYSTEM\CurrentControlSet to the control set that Select\Current names. Opens below
 * HKEY_LOCAL_MACHINE go through resolved_, keyed by the ANSI path, so an extended path costs one
 * further lookup.
 */
#include "registry/tree_provider.h"

#include "registry/ansi_value.h"
#include "registry/control_set.h"
#include "text/unicode.h"

namespace vantrel {
const RegistryNode* ResolveCurrentControlSet(const RegistryNode& system) {
  const RegistryNode* select = system.FindChild(kSelectKey);
  const RegistryValue* current = select ? select->FindValue(kCurrentValue) : nullptr;
  if (current == nullptr) return nullptr;
  // ControlSetName decides from the value's type and raw bytes which subkey to look up; any
  // missing step gives nullptr.
  const auto name = ControlSetName(current->type, current->data);
  return name ? system.FindChild(*name) : nullptr;
}

const RegistryNode* TreeProvider::NodeOf(RegKey key) const {
  if (key == kHkeyLocalMachine) return &tree_.Root();
  return handles_.Find(key).value_or(nullptr);
}

const RegistryNode* TreeProvider::Child(const RegistryNode* node, std::string_view name) const {
  // A real subkey wins, so the alias applies only when the tree has no key of that name, and only
  // directly below SYSTEM.
  if (const RegistryNode* child = node->FindChild(name)) return child;
  const RegistryNode* system = tree_.Root().FindChild("SYSTEM");
  if (node == system && EqualsIgnoreCase(name, kCurrentControlSet)) {
    return ResolveCurrentControlSet(*system);
  }
  return nullptr;
}

const RegistryNode* TreeProvider::Descend(const RegistryNode* node,
                                          std::string_view ansi_path) const {
  const std::string path = code_page_.FromAnsi(ansi_path);
  for (const auto part : SplitKeyPath(path)) {
    node = Child(node, part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

RegStatus TreeProvider::OpenKey(RegKey parent, std::string_view path, std::uint32_t /*access*/,
                                RegKey& opened) {
  const RegistryNode* base = NodeOf(parent);
  if (base == nullptr) return kRegInvalidHandle;
  const RegistryNode* node = nullptr;
  // The cache also remembers paths that led nowhere, as nullopt, so a repeated miss does no
  // lookup.
  if (parent == kHkeyLocalMachine) {
    node = resolved_
               .Resolve(path, &tree_.Root(),
                        [this](const RegistryNode* from, std::string_view name) -> std::optional<const RegistryNode*> {
                          const RegistryNode* found = Descend(from, name);
                          return found ? std::optional(found) : std::nullopt;
                        })
               .value_or(nullptr);
  } else {
    // An open relative to another handle is walked afresh each time.
    node = Descend(base, path);
  }
  if (node == nullptr) return kRegFileNotFound;
  opened = handles_.Open(node);
  return kRegSuccess;
}

RegStatus TreeProvider::EnumKey(RegKey key, std::uint32_t index, std::span<char> name,
                                std::uint32_t& size) {
  const RegistryNode* node = NodeOf(key);
  if (node == nullptr) return kRegInvalidHandle;
  const auto& children = node->Children();
  if (index >= children.size()) return kRegNoMoreItems;
  return CopyNameOut(code_page_.ToAnsi(children[index]->Name()), name, size);
}

RegStatus TreeProvider::QueryValue(RegKey key, std::string_view name, std::uint32_t& type,
                                   std::span<std::byte> data, std::uint32_t& size) {
  const RegistryNode* node = NodeOf(key);
  if (node == nullptr) return kRegInvalidHandle;
  // ASCII names skip the conversion: converted stays empty for them, and the raw name is looked
  // up.
  const std::string converted = IsAscii(name) ? std::string() : code_page_.FromAnsi(name);
  const RegistryValue* value = node->FindValue(converted.empty() ? name : std::string_view(converted));
  if (value == nullptr) return kRegFileNotFound;
  return CopyRawValueOut(AsBytes(value->data), value->type, code_page_, type, data, size);
}

RegStatus TreeProvider::CloseKey(RegKey key) {
  // HKEY_LOCAL_MACHINE is never handed out by handles_, so closing it always succeeds; a handle
  // that handles_ does not close gives kRegInvalidHandle.
  if (key == kHkeyLocalMachine) return kRegSuccess;
  return handles_.Close(key) ? kRegSuccess : kRegInvalidHandle;
}

}  // namespace vantrel
