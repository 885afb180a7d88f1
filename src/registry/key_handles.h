#pragma once
// The open keys of a registry source: each handle names one node until it is
// closed. Handles are reused; HKEY_LOCAL_MACHINE is never in the table.

#include <cstddef>
#include <optional>
#include <vector>

#include "registry/registry_provider.h"

namespace vantrel {

template <typename Node>
class KeyHandles {
 public:
  RegKey Open(Node node) {
    std::size_t slot = slots_.size();
    if (free_.empty()) {
      slots_.push_back(std::move(node));
    } else {
      slot = free_.back();
      free_.pop_back();
      slots_[slot] = std::move(node);
    }
    ++open_;
    return kFirstHandle + slot;
  }

  // The node of an open handle; nullopt for a handle that is not open.
  [[nodiscard]] std::optional<Node> Find(RegKey key) const {
    if (key < kFirstHandle || key - kFirstHandle >= slots_.size()) return std::nullopt;
    return slots_[key - kFirstHandle];
  }

  bool Close(RegKey key) {
    if (!Find(key)) return false;
    slots_[key - kFirstHandle].reset();
    free_.push_back(key - kFirstHandle);
    --open_;
    return true;
  }

  [[nodiscard]] std::size_t OpenCount() const { return open_; }

 private:
  static constexpr RegKey kFirstHandle = 0x1000;
  std::vector<std::optional<Node>> slots_;
  std::vector<std::size_t> free_;
  std::size_t open_ = 0;
};

}  // namespace vantrel
