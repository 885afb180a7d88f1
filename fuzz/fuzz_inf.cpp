// INF files from anywhere: decoded, parsed and read as a driver package, or
// refused with a reason; never a crash, never an entry that names no device.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue/driver_package.h"
#include "text/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::CodePage windows_1252("WINDOWS-1252");
  using vantrel::catalogue::InfDocument;
  try {
    const std::string text = InfDocument::DecodeToUtf8(std::string_view(reinterpret_cast<const char*>(data), size),
                                                       [](std::string_view ansi) { return windows_1252.FromAnsi(ansi); });
    const auto package = vantrel::catalogue::ReadDriverPackage(InfDocument::Parse(text));
    for (const auto& entry : package.entries) {
      // The key is the ID's own, or none for an ID that names no vendor's device.
      const auto key = vantrel::catalogue::DeviceKeyOf(entry.id);
      if (key ? entry.device != *key : entry.device != vantrel::catalogue::DeviceKey{}) __builtin_trap();
      if (entry.id.empty() || entry.id_key.size() != entry.id.size()) __builtin_trap();
    }
  } catch (const vantrel::catalogue::InfError& error) {
    if (std::string_view(error.what()).empty()) __builtin_trap();  // a refusal says why
  }
  return 0;
}
