/*
 * Serves registry hive files, read with libhivex, as subkeys of HKEY_LOCAL_MACHINE. A Node pairs
 * an index into hives_ with a libhivex node handle, and hive -1 stands for HKEY_LOCAL_MACHINE
 * itself, whose children are the mounted hives. Children and Values build a per-node index of
 * subkeys and values on first use and cache it. Child walks those indexes and resolves SYSTEM's
 * CurrentControlSet through Select\Current. QueryValue reads a value's type and length before its
 * data, and entries libhivex cannot read are counted per hive for DamageReport.
 */
#include "sources/hive_provider.h"

#include <hivex.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "registry/ansi_value.h"
#include "registry/control_set.h"
#include "registry/limits.h"
#include "registry/registry_tree.h"
#include "text/unicode.h"

namespace vantrel {
namespace {

// A hive stores any 32-bit number as a value's type, which an enumeration may
// not hold in C++: the type is read as the bytes libhivex wrote.
static_assert(sizeof(hive_type) == sizeof(std::uint32_t));
// memcpy copies the stored bits without going through the enumeration, so an unknown type number
// keeps its value.
std::uint32_t TypeNumber(const hive_type& stored) {
  std::uint32_t number = 0;
  std::memcpy(&number, &stored, sizeof(number));
  return number;
}

// Frees what libhivex hands out.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// ForEachNamed walks the lists as size_t and passes entries to the name functions, which works
// only while both handle types are size_t.
static_assert(std::is_same_v<hive_node_h, std::size_t> && std::is_same_v<hive_value_h, std::size_t>);

// Hands on each entry of a zero-ended libhivex list with its name, and frees
// the list. A list or a name that cannot be read counts as damage.
template <typename Take>
void ForEachNamed(hive_h* h, std::size_t* list, char* (*name_of)(hive_h*, std::size_t), std::size_t& damaged,
                  Take&& take) {
  const Owned<std::size_t> owned(list);
  if (!owned) {
    ++damaged;
    return;
  }
  for (const std::size_t* entry = owned.get(); *entry != 0; ++entry) {
    // The name is freed at the end of each step, so `take` must copy what it keeps.
    const Owned<char> name(name_of(h, *entry));
    if (name) {
      take(name.get(), *entry);
    } else {
      ++damaged;
    }
  }
}

}  // namespace

void HiveFile::Closer::operator()(hive_h* h) const { hivex_close(h); }

HiveFile HiveFile::Open(const std::filesystem::path& file) {
  // Cleared first so that a failure which sets no errno is not reported with a stale one; 0 then
  // counts as a bad file.
  errno = 0;
  hive_h* handle = hivex_open(file.c_str(), 0);
  if (handle == nullptr) {
    const int error = errno;
    // libhivex reports a bad header or checksum as ENOTSUP.
    const std::string reason = (error == ENOTSUP || error == EINVAL || error == 0 || error == EFAULT)
                                   ? "not a registry hive"
                                   : std::strerror(error);
    throw HiveError(file.string() + ": " + reason);
  }
  return HiveFile(std::unique_ptr<hive_h, Closer>(handle), file);
}

HiveProvider::HiveProvider(std::optional<HiveFile> system, std::optional<HiveFile> software,
                           const CodePage& code_page)
    : code_page_(code_page) {
  // Mount order is enumeration order of HKEY_LOCAL_MACHINE: SOFTWARE, SYSTEM.
  if (software) hives_.push_back({"SOFTWARE", std::move(*software)});
  // A hive passed as nullopt is not mounted, and its name then resolves to nothing.
  if (system) hives_.push_back({"SYSTEM", std::move(*system)});
}

HiveProvider::~HiveProvider() = default;

const HiveProvider::ChildIndex& HiveProvider::Children(const Node& node) {
  if (const auto found = children_.find(node); found != children_.end()) return found->second;
  // Clearing discards every cached index, so a reference returned earlier must not be held across
  // another call that may fill the cache.
  if (children_.size() >= kKeyIndexCapacity) children_.clear();
  ChildIndex& index = children_[node];
  auto add = [&index](std::string name, Node child) {
    // A name given twice (only a damaged hive does that) is listed once.
    const auto [entry, inserted] = index.by_name.emplace(std::move(name), child);
    // `ordered` keeps first-seen order, which is the order EnumKey reports.
    if (inserted) index.ordered.push_back(&*entry);
  };
  // Hive -1 is HKEY_LOCAL_MACHINE: its children are the mounts, each at its hive's root node,
  // under the names SOFTWARE and SYSTEM.
  if (node.hive == -1) {
    for (std::size_t i = 0; i < hives_.size(); ++i) {
      add(hives_[i].name, Node{static_cast<int>(i), hivex_root(hives_[i].file.Get())});
    }
    return index;
  }
  Mount& mount = hives_[static_cast<std::size_t>(node.hive)];
  hive_h* h = mount.file.Get();
  // A list or name that cannot be read is counted against this hive and skipped, and the index
  // keeps whatever could be read.
  ForEachNamed(h, hivex_node_children(h, node.node), hivex_node_name, mount.damaged_reads,
               [&](const char* name, hive_node_h kid) { add(name, Node{node.hive, kid}); });
  return index;
}

const HiveProvider::ValueIndex& HiveProvider::Values(const Node& node) {
  if (const auto found = values_.find(node); found != values_.end()) return found->second;
  if (values_.size() >= kKeyIndexCapacity) values_.clear();
  ValueIndex& index = values_[node];
  // HKEY_LOCAL_MACHINE holds no values, so its index stays empty.
  if (node.hive == -1) return index;
  Mount& mount = hives_[static_cast<std::size_t>(node.hive)];
  hive_h* h = mount.file.Get();
  ForEachNamed(h, hivex_node_values(h, node.node), hivex_value_key, mount.damaged_reads,
               [&index](const char* name, hive_value_h value) { index.by_name.emplace(name, value); });  // the first of duplicates wins
  return index;
}

std::optional<HiveProvider::Node> HiveProvider::Child(const Node& node, std::string_view name) {
  const auto& index = Children(node).by_name;
  if (const auto found = index.find(name); found != index.end()) return found->second;

  // SYSTEM\CurrentControlSet is the control set that Select\Current names.
  const bool system_root = node.hive >= 0 && hives_[static_cast<std::size_t>(node.hive)].name == "SYSTEM" &&
                           node.node == hivex_root(hives_[static_cast<std::size_t>(node.hive)].file.Get());
  if (!system_root || !EqualsIgnoreCase(name, kCurrentControlSet)) return std::nullopt;
  const auto select = Child(node, kSelectKey);
  if (!select) return std::nullopt;
  const auto& values = Values(*select).by_name;
  const auto current = values.find(kCurrentValue);
  if (current == values.end()) return std::nullopt;
  hive_type type{};
  std::size_t length = 0;
  // The data is freed when `data` goes out of scope; a failed read gives no control set and is not
  // counted as damage.
  const Owned<char> data(hivex_value_value(hives_[static_cast<std::size_t>(node.hive)].file.Get(),
                                           current->second, &type, &length));
  if (!data) return std::nullopt;
  const auto set_name = ControlSetName(TypeNumber(type), std::string_view(data.get(), length));
  // The named set is looked up as an ordinary child of the SYSTEM root.
  return set_name ? Child(node, *set_name) : std::nullopt;
}

std::optional<HiveProvider::Node> HiveProvider::NodeOf(RegKey key) const {
  if (key == kHkeyLocalMachine) return Node{};
  return handles_.Find(key);
}

RegStatus HiveProvider::OpenKey(RegKey parent, std::string_view path, std::uint32_t /*access*/,
                                RegKey& opened) {
  auto node = NodeOf(parent);
  if (!node) return kRegInvalidHandle;
  auto child = [this](const Node& from, std::string_view ansi_name) {
    return Child(from, IsAscii(ansi_name) ? std::string(ansi_name) : code_page_.FromAnsi(ansi_name));
  };
  if (parent == kHkeyLocalMachine) {
    node = resolved_.Resolve(path, *node, child);
  } else {
    // Each component is looked up in turn; once one is missing, node stays nullopt.
    for (const auto part : SplitKeyPath(path)) {
      if (node) node = child(*node, part);
    }
  }
  if (!node) return kRegFileNotFound;
  opened = handles_.Open(*node);
  return kRegSuccess;
}

RegStatus HiveProvider::EnumKey(RegKey key, std::uint32_t index, std::span<char> name,
                                std::uint32_t& size) {
  const auto node = NodeOf(key);
  if (!node) return kRegInvalidHandle;
  const auto& children = Children(*node).ordered;
  if (index >= children.size()) return kRegNoMoreItems;
  return CopyNameOut(code_page_.ToAnsi(children[index]->first), name, size);
}

RegStatus HiveProvider::QueryValue(RegKey key, std::string_view name, std::uint32_t& type,
                                   std::span<std::byte> data, std::uint32_t& size) {
  const auto node = NodeOf(key);
  if (!node) return kRegInvalidHandle;
  const auto& values = Values(*node).by_name;
  const auto found = IsAscii(name) ? values.find(name) : values.find(code_page_.FromAnsi(name));
  // This check comes before hives_ is indexed: HKEY_LOCAL_MACHINE's hive -1 has an empty value
  // index and always ends here.
  if (found == values.end()) return kRegFileNotFound;
  Mount& mount = hives_[static_cast<std::size_t>(node->hive)];
  hive_type stored_type{};
  std::size_t length = 0;
  if (hivex_value_type(mount.file.Get(), found->second, &stored_type, &length) != 0) {
    ++mount.damaged_reads;
    return kRegFileNotFound;
  }
  const std::uint32_t value_type = TypeNumber(stored_type);
  // Data far beyond the caller's buffer is refused without being read; a
  // string's ANSI form has at least a quarter of its UTF-16 bytes.
  const bool is_string = IsStringType(value_type);
  // Example: a REG_SZ of 8000 UTF-16 bytes against a 1024-byte buffer needs at least 2000 bytes,
  // so kRegMoreData reports 4000, the length/2 estimate of its ANSI size. QueryRaw then retries
  // with 4000 bytes.
  const std::size_t least_size = is_string ? length / 4 : length;
  if (least_size > std::min<std::size_t>(size, data.size())) {
    type = value_type;
    size = static_cast<std::uint32_t>(std::min<std::size_t>(is_string ? length / 2 : length, UINT32_MAX));
    return kRegMoreData;
  }
  // This second call fetches the data itself, and its failure also counts as damage.
  const Owned<char> raw(hivex_value_value(mount.file.Get(), found->second, &stored_type, &length));
  if (!raw) {
    ++mount.damaged_reads;
    return kRegFileNotFound;
  }
  const auto bytes = std::as_bytes(std::span<const char>(raw.get(), length));
  return CopyRawValueOut(bytes, value_type, code_page_, type, data, size);
}

RegStatus HiveProvider::CloseKey(RegKey key) {
  if (key == kHkeyLocalMachine) return kRegSuccess;
  return handles_.Close(key) ? kRegSuccess : kRegInvalidHandle;
}

// Only the first damaged hive is reported, as "<path>: damaged registry hive (3 unreadable
// cells)".
std::string HiveProvider::DamageReport() const {
  for (const auto& mount : hives_) {
    if (mount.damaged_reads > 0) {
      return mount.file.Path().string() + ": damaged registry hive (" +
             std::to_string(mount.damaged_reads) +
             (mount.damaged_reads == 1 ? " unreadable cell)" : " unreadable cells)");
    }
  }
  return {};
}

}  // namespace vantrel
