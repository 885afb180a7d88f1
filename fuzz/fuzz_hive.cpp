// Hive files from anywhere: open, then take the inventory of what opened.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "sources/hive_provider.h"
#include "inventory/hardware_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::CodePage code_page;
  // An in-memory file gives HiveFile::Open a path, /proc/self/fd/N, without writing anything to
  // disk.
  const int fd = memfd_create("hive", 0);
  if (fd < 0) return 0;
  // A short write skips the input.
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    try {
      // A HiveError is an accepted refusal. Any other exception escapes to the fuzzer.
      vantrel::HiveProvider provider(vantrel::HiveFile::Open("/proc/self/fd/" + std::to_string(fd)), std::nullopt,
                                     code_page);
      vantrel::FixedComputerName name("FUZZ", code_page);
      (void)vantrel::BuildHardwareList({provider, name, code_page});
      (void)provider.DamageReport();
    } catch (const vantrel::HiveError&) {
    }
  }
  close(fd);
  return 0;
}
