#pragma once
// The bytes of an empty registry hive: the base block, one bin, a root key and
// its security cell. libhivex opens it for writing and grows it from there.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vantrel::bench {

inline std::string MinimalHive(std::string_view root_name = "ROOT") {
  constexpr std::size_t kBase = 0x1000;
  constexpr std::size_t kBin = 0x1000;
  std::string hive(kBase + kBin, '\0');
  auto u16 = [&hive](std::size_t at, std::uint16_t v) { std::memcpy(&hive[at], &v, 2); };
  auto u32 = [&hive](std::size_t at, std::uint32_t v) { std::memcpy(&hive[at], &v, 4); };

  // Base block.
  std::memcpy(&hive[0], "regf", 4);
  u32(0x04, 1);       // sequence numbers, equal: the hive is consistent
  u32(0x08, 1);
  u32(0x14, 1);       // format 1.3
  u32(0x18, 3);
  u32(0x20, 1);
  u32(0x24, 0x20);    // root cell, relative to the first bin
  u32(0x28, kBin);    // size of the bins
  u32(0x2C, 1);
  std::uint32_t checksum = 0;
  for (std::size_t at = 0; at < 0x1FC; at += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, &hive[at], 4);
    checksum ^= word;
  }
  u32(0x1FC, checksum == 0 ? 1 : checksum);

  // The bin.
  const std::size_t bin = kBase;
  std::memcpy(&hive[bin], "hbin", 4);
  u32(bin + 0x08, kBin);

  // Root key cell at 0x20.
  const std::size_t nk = bin + 0x20;
  const std::size_t nk_size = (4 + 0x4C + root_name.size() + 7) & ~std::size_t{7};
  const std::uint32_t sk_offset = static_cast<std::uint32_t>(0x20 + nk_size);
  u32(nk, static_cast<std::uint32_t>(-static_cast<std::int32_t>(nk_size)));
  std::memcpy(&hive[nk + 4], "nk", 2);
  u16(nk + 6, 0x2C);                 // hive root, not deletable, ASCII name
  u32(nk + 4 + 0x10, 0xFFFFFFFF);    // no parent
  u32(nk + 4 + 0x1C, 0xFFFFFFFF);    // no subkey lists
  u32(nk + 4 + 0x20, 0xFFFFFFFF);
  u32(nk + 4 + 0x28, 0xFFFFFFFF);    // no values
  u32(nk + 4 + 0x2C, sk_offset);
  u32(nk + 4 + 0x30, 0xFFFFFFFF);    // no class name
  u16(nk + 4 + 0x48, static_cast<std::uint16_t>(root_name.size()));
  std::memcpy(&hive[nk + 4 + 0x4C], root_name.data(), root_name.size());

  // Security cell: a self-relative descriptor with no owner, group or lists.
  const std::size_t sk = bin + sk_offset;
  constexpr std::size_t kDescriptor = 20;
  const std::size_t sk_size = (4 + 0x14 + kDescriptor + 7) & ~std::size_t{7};
  u32(sk, static_cast<std::uint32_t>(-static_cast<std::int32_t>(sk_size)));
  std::memcpy(&hive[sk + 4], "sk", 2);
  u32(sk + 4 + 0x04, sk_offset);     // the list of security cells is this one alone
  u32(sk + 4 + 0x08, sk_offset);
  u32(sk + 4 + 0x0C, 1);             // used by the root
  u32(sk + 4 + 0x10, kDescriptor);
  hive[sk + 4 + 0x14] = 1;           // revision
  u16(sk + 4 + 0x16, 0x8000);        // self-relative

  // The rest of the bin is one free cell.
  const std::size_t free_at = sk + sk_size;
  u32(free_at, static_cast<std::uint32_t>(bin + kBin - free_at));
  return hive;
}

}  // namespace vantrel::bench
