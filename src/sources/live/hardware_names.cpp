/*
 * Indexes pci.ids or usb.ids text by vendor only. Parse keeps its own copy of the text and records
 * where each vendor line starts and where the next top-level line begins. Vendor reads that line,
 * and Device searches only between those two offsets. The loaders take the first listed file that
 * exists; when none does, every lookup returns an empty string.
 */
#include "sources/live/hardware_names.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vantrel::live {
namespace {

HardwareNames LoadFirst(const MachineFiles& files, std::initializer_list<std::string_view> paths) {
  for (const auto path : paths) {
    if (files.Exists(path)) {
      // Read whole, past the attribute limit.
      return HardwareNames::Parse(files.Bytes(path, kMaxIdsFileBytes));
    }
  }
  return {};
}

bool ParseId(std::string_view text, std::uint16_t& id) {
  if (text.size() < 4) return false;
  // The first four characters must all be hex digits, so "12g4" fails, and so does a line shorter
  // than four characters.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + 4, id, 16);
  return ec == std::errc{} && end == text.data() + 4;
}

std::string_view NameAfterId(std::string_view line) {
  line.remove_prefix(4);
  const auto start = line.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

}  // namespace

std::uint16_t HexId(std::string_view digits) {
  std::uint16_t id = 0;
  // Text that is not exactly four hex digits gives 0, the same result as "0000".
  return digits.size() == 4 && ParseId(digits, id) ? id : 0;
}

HardwareNames HardwareNames::LoadPci(const MachineFiles& files) {
  return LoadFirst(files, {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"});
}

HardwareNames HardwareNames::LoadUsb(const MachineFiles& files) {
  return LoadFirst(files, {"/usr/share/misc/usb.ids", "/usr/share/hwdata/usb.ids", "/var/lib/usbutils/usb.ids"});
}

HardwareNames HardwareNames::Parse(std::string_view text) {
  HardwareNames names;
  names.text_ = std::string(text);
  const std::string_view all = names.text_;
  VendorBlock* open_block = nullptr;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = std::min(all.find('\n', start), all.size());
    const std::string_view line = all.substr(start, end - start);
    if (!line.empty() && line.front() != '\t' && line.front() != '#') {
      // Sections after the vendors ("C 02  Network controller", "AT ...") are not vendors.
      if (open_block != nullptr) open_block->end = start;
      open_block = nullptr;
      std::uint16_t id = 0;
      if (ParseId(line, id)) {
        // Element addresses in an unordered_map survive rehashing, so open_block still points at
        // its block while later vendors are inserted.
        open_block = &names.vendors_.try_emplace(id, VendorBlock{start, all.size()}).first->second;
      }
    }
    start = end + 1;
  }
  return names;
}

const HardwareNames::VendorBlock* HardwareNames::Block(std::uint16_t vendor) const {
  const auto found = vendors_.find(vendor);
  return found == vendors_.end() ? nullptr : &found->second;
}

std::string HardwareNames::Vendor(std::uint16_t vendor) const {
  const VendorBlock* block = Block(vendor);
  if (block == nullptr) return {};
  const std::string_view all = text_;
  std::string_view line = all.substr(block->line, all.find('\n', block->line) - block->line);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(NameAfterId(line));
}

std::string HardwareNames::Device(std::uint16_t vendor, std::uint16_t device) const {
  const VendorBlock* block = Block(vendor);
  if (block == nullptr) return {};
  char key[8];
  // Device lines are "\n\t" followed by four lowercase hex digits, so device 0x1a2b is sought as
  // "\n\t1a2b". Subsystem lines start with two tabs and never match.
  std::snprintf(key, sizeof(key), "\n\t%04x", device);
  const std::string_view all = std::string_view(text_).substr(0, block->end);
  for (std::size_t at = all.find(key, block->line); at != std::string_view::npos; at = all.find(key, at + 1)) {
    std::string_view line = all.substr(at + 2, all.find('\n', at + 2) - (at + 2));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The digits must be followed by a blank, which rejects a longer hex run such as "\t1a2b3".
    if (line.size() > 4 && (line[4] == ' ' || line[4] == '\t')) return std::string(NameAfterId(line));
  }
  return {};
}

}  // namespace vantrel::live
