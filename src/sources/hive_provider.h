#pragma once
// The offline hive backend: Windows hive files read with libhivex, SYSTEM
// mounted at HKEY_LOCAL_MACHINE\SYSTEM and SOFTWARE at HKEY_LOCAL_MACHINE\SOFTWARE.
// HARDWARE is volatile and so absent offline. Each hive is opened once; the
// per-read opens of the inventory are cheap lookups in indexes built lazily.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/code_page.h"
#include "registry/key_handles.h"
#include "registry/registry_provider.h"
#include "registry/resolved_paths.h"
#include "text/unicode.h"

struct hive_h;

namespace vantrel {

// A file that cannot be opened as a hive; the message names the file.
class HiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Owns one open hive.
class HiveFile {
 public:
  // Throws HiveError ("FILE: not a registry hive" or the system's reason).
  static HiveFile Open(const std::filesystem::path& file);

  [[nodiscard]] hive_h* Get() const { return handle_.get(); }
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

 private:
  struct Closer {
    void operator()(hive_h* h) const;
  };
  HiveFile(std::unique_ptr<hive_h, Closer> handle, std::filesystem::path path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  std::unique_ptr<hive_h, Closer> handle_;
  std::filesystem::path path_;
};

class HiveProvider final : public RegistryProvider {
 public:
  HiveProvider(std::optional<HiveFile> system, std::optional<HiveFile> software,
               const CodePage& code_page);
  ~HiveProvider() override;

  RegStatus OpenKey(RegKey parent, std::string_view path, std::uint32_t access,
                    RegKey& opened) override;
  RegStatus EnumKey(RegKey key, std::uint32_t index, std::span<char> name,
                    std::uint32_t& size) override;
  RegStatus QueryValue(RegKey key, std::string_view name, std::uint32_t& type,
                       std::span<std::byte> data, std::uint32_t& size) override;
  RegStatus CloseKey(RegKey key) override;

  [[nodiscard]] std::size_t OpenKeyCount() const { return handles_.OpenCount(); }

  // Damage met while reading (cells the library refused), as one line naming
  // the hive; empty when every read was clean.
  [[nodiscard]] std::string DamageReport() const;

 private:
  struct Node {
    int hive = -1;          // index into hives_; -1 is HKEY_LOCAL_MACHINE itself
    std::size_t node = 0;   // hivex node handle
    bool operator==(const Node&) const = default;
  };
  struct NodeHash {
    std::size_t operator()(const Node& n) const { return n.node * 31 + static_cast<std::size_t>(n.hive + 1); }
  };
  struct ChildIndex {
    std::unordered_map<std::string, Node, FoldedHash, FoldedEqual> by_name;  // names in UTF-8
    std::vector<const std::pair<const std::string, Node>*> ordered;          // into by_name
  };
  struct ValueIndex {
    std::unordered_map<std::string, std::size_t, FoldedHash, FoldedEqual> by_name;
  };
  struct Mount {
    std::string name;
    HiveFile file;
    std::size_t damaged_reads = 0;
  };

  const ChildIndex& Children(const Node& node);
  const ValueIndex& Values(const Node& node);
  std::optional<Node> Child(const Node& node, std::string_view name);
  std::optional<Node> NodeOf(RegKey key) const;

  std::vector<Mount> hives_;
  const CodePage& code_page_;
  std::unordered_map<Node, ChildIndex, NodeHash> children_;
  std::unordered_map<Node, ValueIndex, NodeHash> values_;
  ResolvedPaths<Node> resolved_;  // ANSI paths below HKEY_LOCAL_MACHINE
  KeyHandles<Node> handles_;
};

}  // namespace vantrel
