#pragma once
// Remembers which node a key path below HKEY_LOCAL_MACHINE leads to. Every
// inventory read opens its key by full path; most paths extend one opened
// before (the walk's parent, a device key), so a path missing here is
// resolved from its parent's entry with one child lookup. The walk moves on
// and seldom comes back, so the memory is bounded: when it is full it starts over.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "registry/limits.h"

namespace vantrel {

template <typename Node>
class ResolvedPaths {
 public:
  // `root` is the node of the empty path; `child(node, name)` looks up one subkey.
  template <typename ChildLookup>
  std::optional<Node> Resolve(std::string_view path, const Node& root, ChildLookup&& child) {
    if (const auto found = known_.find(path); found != known_.end()) return found->second;
    std::optional<Node> node;
    const auto cut = path.rfind('\\');
    if (cut == std::string_view::npos) {
      node = path.empty() ? std::optional<Node>(root) : child(root, path);
    } else if (const auto parent = Resolve(path.substr(0, cut), root, child)) {
      const std::string_view last = path.substr(cut + 1);
      node = last.empty() ? parent : child(*parent, last);
    }
    if (known_.size() >= kResolvedPathCapacity) known_.clear();
    known_.emplace(std::string(path), node);
    return node;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  std::unordered_map<std::string, std::optional<Node>, Hash, std::equal_to<>> known_;
};

}  // namespace vantrel
