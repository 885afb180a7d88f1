#pragma once
// A synthetic machine of N PCI and USB devices with their class and driver keys.

#include <cstdio>
#include <string>

#include "inventory/registry_tree.h"

namespace vantrel::bench {

inline RegistryTree SyntheticRegistry(int devices) {
  RegistryTree tree;
  auto& os = tree.CreateKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  os.SetString("CurrentVersion", "6.1");
  os.SetString("CurrentBuildNumber", "7601");
  const char* classes[][3] = {{"{4d36e972-e325-11ce-bfc1-08002be10318}", "Net", "Network adapters"},
                              {"{4d36e968-e325-11ce-bfc1-08002be10318}", "Display", "Display adapters"},
                              {"{36fc9e60-c465-11cf-8056-444553540000}", "USB", "Universal Serial Bus controllers"},
                              {"{745a17a0-74d3-11d0-b6fe-00a0c90f57da}", "HIDClass", "Human Interface Devices"}};
  const std::string class_root = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
  for (const auto& c : classes) {
    auto& key = tree.CreateKey(class_root + c[0]);
    key.SetString("Class", c[1]);
    key.SetString("", c[2]);
  }
  for (int i = 0; i < devices; ++i) {
    const auto& c = classes[i % 4];
    char id[96];
    char driver[64];
    std::snprintf(id, sizeof(id), "%s\\VEN_%04X&DEV_%04X&SUBSYS_00000000&REV_01", i % 2 ? "USB" : "PCI", i % 0xFFFF, i / 7);
    std::snprintf(driver, sizeof(driver), "%s\\%04d", c[0], i);
    std::string path = "SYSTEM\\CurrentControlSet\\Enum\\" + std::string(i % 2 ? "USB" : "PCI") + "\\" +
                       std::string(id).substr(4) + "\\3&11583659&0&" + std::to_string(i);
    auto& key = tree.CreateKey(path);
    key.SetString("ClassGUID", c[0]);
    key.SetString("Driver", driver);
    key.SetString("DeviceDesc", "Synthetic device number " + std::to_string(i));
    key.SetString("Mfg", "Synthetic Devices Inc.");
    key.SetMultiString("HardwareID", {id, std::string(id).substr(0, 21)});
    key.SetString("Service", "synth");
    auto& drv = tree.CreateKey(class_root + driver);
    drv.SetString("DriverVersion", "1.2.3." + std::to_string(i));
    drv.SetString("DriverDate", "6-21-2006");
    drv.SetString("DriverDesc", "Synthetic device number " + std::to_string(i));
    drv.SetString("ProviderName", "Synthetic");
  }
  return tree;
}

}  // namespace vantrel::bench
