/*
 * Keeps an in-memory registry of nodes. Each RegistryNode owns its subkeys in a map looked up
 * through FoldedHash and FoldedEqual, and keeps its values in a vector in first-set order. It also
 * caches a sorted list of subkey pointers, which any add or remove marks stale. RegistryTree walks
 * '\'-separated paths from its root with SplitKeyPath to create or delete keys. The typed setters
 * encode their data before storing it through SetValue.
 */
#include "registry/registry_tree.h"

#include <algorithm>

#include "text/unicode.h"

namespace vantrel {

namespace {

// Registry order: names compared in upper case, byte by byte.
bool FoldedLess(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded, then bytes compare unsigned. So "AB" sorts before "a_b",
  // because 'B' (0x42) is below '_' (0x5F), though a lower-case compare would put '_' before 'b'.
  return std::ranges::lexicographical_compare(a, b, [](char x, char y) {
    return static_cast<unsigned char>(AsciiToUpper(x)) < static_cast<unsigned char>(AsciiToUpper(y));
  });
}

}  // namespace

const RegistryNode* RegistryNode::FindChild(std::string_view name) const {
  const auto found = children_.find(name);
  return found == children_.end() ? nullptr : found->second.get();
}

RegistryNode* RegistryNode::FindChild(std::string_view name) {
  const auto found = children_.find(name);
  return found == children_.end() ? nullptr : found->second.get();
}

RegistryNode& RegistryNode::GetOrAddChild(std::string_view name) {
  auto found = children_.find(name);
  if (found == children_.end()) {
    found = children_.emplace(std::string(name), std::make_unique<RegistryNode>(std::string(name))).first;
    ordered_stale_ = true;
  }
  return *found->second;
}

bool RegistryNode::RemoveChild(std::string_view name) {
  const auto found = children_.find(name);
  if (found == children_.end()) return false;
  children_.erase(found);
  ordered_stale_ = true;
  return true;
}

const std::vector<const RegistryNode*>& RegistryNode::Children() const {
  // The vector is rebuilt only after a change, so a reference returned earlier shows the new order
  // once Children is called again; pointers in it to a removed node must not be used after
  // RemoveChild.
  if (ordered_stale_) {
    ordered_.clear();
    ordered_.reserve(children_.size());
    for (const auto& [key, child] : children_) ordered_.push_back(child.get());
    std::ranges::sort(ordered_, FoldedLess, &RegistryNode::Name);
    ordered_stale_ = false;
  }
  return ordered_;
}

const RegistryValue* RegistryNode::FindValue(std::string_view name) const {
  const auto found = std::ranges::find_if(
      values_, [name](const RegistryValue& v) { return EqualsIgnoreCase(v.name, name); });
  return found == values_.end() ? nullptr : &*found;
}

// An existing value whose name matches, ignoring case, keeps its position and its first spelling,
// and only its type and data change. A new name is appended at the end.
void RegistryNode::SetValue(std::string_view name, std::uint32_t type, std::string data) {
  for (auto& value : values_) {
    if (EqualsIgnoreCase(value.name, name)) {
      value.type = type;
      value.data = std::move(data);
      return;
    }
  }
  values_.push_back(RegistryValue{std::string(name), type, std::move(data)});
}

bool RegistryNode::RemoveValue(std::string_view name) {
  return std::erase_if(values_, [name](const RegistryValue& v) {
           return EqualsIgnoreCase(v.name, name);
         }) > 0;
}

void RegistryNode::SetString(std::string_view name, std::string_view utf8, std::uint32_t type) {
  std::string data = Utf8ToUtf16Le(utf8);
  // Example: "ab" becomes 61 00 62 00 00 00, the last two bytes being the UTF-16 NUL.
  data.append(2, '\0');
  SetValue(name, type, std::move(data));
}

void RegistryNode::SetMultiString(std::string_view name, const std::vector<std::string>& utf8) {
  std::string data;
  for (const auto& item : utf8) {
    data += Utf8ToUtf16Le(item);
    data.append(2, '\0');
  }
  // The extra terminator ends the list: {"a","b"} gives 61 00 00 00 62 00 00 00 00 00, and an
  // empty list gives only 00 00.
  data.append(2, '\0');
  SetValue(name, kRegMultiSz, std::move(data));
}

void RegistryNode::SetDword(std::string_view name, std::uint32_t value) {
  std::string data(4, '\0');
  // Least significant byte first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  SetValue(name, kRegDword, std::move(data));
}

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto cut = path.find('\\');
    const auto part = path.substr(0, cut);
    if (!part.empty()) parts.push_back(part);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return parts;
}

RegistryNode& RegistryTree::CreateKey(std::string_view path) {
  RegistryNode* node = root_.get();
  for (const auto part : SplitKeyPath(path)) node = &node->GetOrAddChild(part);
  return *node;
}

bool RegistryTree::DeleteKey(std::string_view path) {
  const auto parts = SplitKeyPath(path);
  // An empty path would name the root itself, which cannot be deleted.
  if (parts.empty()) return false;
  RegistryNode* node = root_.get();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    node = node->FindChild(parts[i]);
    if (node == nullptr) return false;
  }
  return node->RemoveChild(parts.back());
}

}  // namespace vantrel
