// The encoder and the value rules over arbitrary record texts: NUL-separated
// fields fill device and driver records in turn.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "registry/registry_reader.h"
#include "inventory/hardware_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::CodePage code_page;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)vantrel::DwordBytesToHex(input);
  (void)code_page.FromAnsi(input);
  (void)code_page.ToAnsi(input);

  vantrel::InventorySnapshot run;
  run.Classes.Rows = {{"Net", "Network adapters"}};
  run.Classes.LastDeviceClass = 0;
  std::size_t start = 0;
  std::size_t field = 0;
  // The input is split at NUL bytes into fields. Every 24 fields start a new device and driver
  // record, and the loop stops at 1,000 devices. For example, "a\0b" fills the first two slots of
  // one device.
  while (start <= input.size() && run.Inventory.Devices.size() < 1000) {
    // When no NUL is left, find gives npos and min clamps it to the input size. A start equal to
    // the size yields one final empty field, and the loop ends once start passes the size.
    const std::size_t end = std::min(input.find('\0', start), input.size());
    if (field % 24 == 0) {
      run.Inventory.Devices.emplace_back(vantrel::kDeviceEntryCount);
      run.Inventory.DriverInfo.emplace_back(vantrel::kDriverEntryCount);
    }
    const std::size_t slot = field % 24;
    // Slots 0 to 13 fill the device record, and slots 14 to 23 fill the driver record at slot
    // minus 14.
    auto& entry = slot < 14 ? run.Inventory.Devices.back()[slot] : run.Inventory.DriverInfo.back()[slot - 14];
    entry.Value = code_page.FromAnsi(input.substr(start, end - start));
    ++field;
    start = end + 1;
  }
  // LastDevice is the index of the last record built.
  run.LastDevice = static_cast<std::int32_t>(run.Inventory.Devices.size()) - 1;
  const std::string list = vantrel::EncodeHardwareList(run);
  if (list.find("&DriverCount=") == std::string::npos) __builtin_trap();
  return 0;
}
