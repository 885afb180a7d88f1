#pragma once
// A synthetic machine of N PCI and USB devices with their class and driver keys.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_tree.h"

namespace vantrel::bench {

// Devices spread as on a real machine: a hundred instances per device id and a
// hundred driver keys per class, so no key has thousands of subkeys (hivex
// also writes a key with many subkeys wastefully: each added subkey copies its list).
inline RegistryTree SyntheticRegistry(int devices, const std::string& name = "Synthetic device number") {
  RegistryTree tree;
  auto& os = tree.CreateKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  os.SetString("CurrentVersion", "6.1");
  os.SetString("CurrentBuildNumber", "7601");
  const std::string class_root = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
  const char* class_names[] = {"Net", "Display", "USB", "HIDClass"};
  const int class_count = devices / 100 + 4;
  std::vector<std::string> guids;
  for (int c = 0; c < class_count; ++c) {
    char guid[64];
    std::snprintf(guid, sizeof(guid), "{%08x-e325-11ce-bfc1-08002be10318}", 0x4d36e900 + c);
    guids.emplace_back(guid);
    auto& key = tree.CreateKey(class_root + guid);
    key.SetString("Class", class_names[c % 4] + (c < 4 ? std::string() : std::to_string(c)));
    key.SetString("", "Synthetic class " + std::to_string(c));
  }
  for (int i = 0; i < devices; ++i) {
    const std::string& guid = guids[static_cast<std::size_t>(i) % guids.size()];
    const char* bus = i % 2 ? "USB" : "PCI";
    char id[96];
    char driver[96];
    std::snprintf(id, sizeof(id), "%s\\VEN_%04X&DEV_%04X&SUBSYS_00000000&REV_01", bus, (i / 100) & 0xFFFF, i / 100 % 7);
    std::snprintf(driver, sizeof(driver), "%s\\%04d", guid.c_str(), i / static_cast<int>(guids.size()));
    const std::string path = "SYSTEM\\CurrentControlSet\\Enum\\" + std::string(id) + "\\3&11583659&0&" +
                             std::to_string(i % 100);
    auto& key = tree.CreateKey(path);
    key.SetString("ClassGUID", guid);
    key.SetString("Driver", driver);
    key.SetString("DeviceDesc", name + " " + std::to_string(i));
    key.SetString("Mfg", "Synthetic Devices Inc.");
    key.SetMultiString("HardwareID", {id, std::string(id).substr(0, 21)});
    key.SetString("Service", "synth");
    auto& drv = tree.CreateKey(class_root + driver);
    drv.SetString("DriverVersion", "1.2.3." + std::to_string(i));
    drv.SetString("DriverDate", "6-21-2006");
    drv.SetString("DriverDesc", name + " " + std::to_string(i));
    drv.SetString("ProviderName", "Synthetic");
  }
  return tree;
}

}  // namespace vantrel::bench
