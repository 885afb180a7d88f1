#pragma once
// Presents a running Linux machine in the shape the inventory reads: device
// keys under SYSTEM\CurrentControlSet\Enum, driver keys under
// Control\Class\{GUID}\NNNN, the standard class keys, and the OS, BIOS and
// processor facts, all built into a RegistryTree.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sources/live/sysfs.h"
#include "registry/registry_tree.h"

namespace vantrel::live {

// The driver bound to a device folder and the module that holds it.
struct BoundDriver {
  std::string name;    // empty: no driver bound, so not a recorded device
  std::string module;  // empty when built in
};

// One device as the mappers find it.
struct LiveDevice {
  std::string enumerator;  // "PCI", "USB", "HID", "SCSI", "DISPLAY", "ACPI"
  std::string device_id;   // "VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02"
  std::string instance;    // unique below the device id, e.g. the sysfs name
  std::string class_name;  // a Windows setup class name
  std::vector<std::string> hardware_ids;
  std::vector<std::string> compatible_ids;
  std::string description;
  std::string manufacturer;
  std::string friendly_name;
  std::string location;
  BoundDriver driver;
  std::map<std::string, std::string> device_strings;  // further device key values
  std::map<std::string, std::string> driver_strings;  // further driver key values
  std::map<std::string, std::uint32_t> driver_dwords;
};

class LiveRegistryBuilder {
 public:
  explicit LiveRegistryBuilder(const MachineFiles& files);
  void AddDevice(const LiveDevice& device);
  [[nodiscard]] RegistryTree Finish() &&;

 private:
  void AddFacts();
  void AddClassKeys();

  const MachineFiles& files_;
  RegistryTree tree_;
  std::map<std::string, int> drivers_per_class_;
  std::string kernel_release_;
  std::string driver_date_;
};

// Reads the whole machine below the root of `files`.
RegistryTree BuildLiveRegistry(const MachineFiles& files);

// The value of "name : value" in one processor's block of /proc/cpuinfo.
std::string CpuInfoField(std::string_view block, std::string_view name);

// Windows' PROCESSOR_ARCHITECTURE for a kernel machine name ("x86_64" → "AMD64").
std::string WindowsArchitecture(std::string_view machine);

// The kernel's build date from /proc/sys/kernel/version, as "M-D-YYYY".
std::string KernelBuildDate(std::string_view version);

// Registers every device kind this machine exposes.
void AddPciDevices(const MachineFiles& files, LiveRegistryBuilder& builder);
void AddUsbDevices(const MachineFiles& files, LiveRegistryBuilder& builder);
void AddHidDevices(const MachineFiles& files, LiveRegistryBuilder& builder);
void AddStorageDevices(const MachineFiles& files, LiveRegistryBuilder& builder);
void AddMonitors(const MachineFiles& files, LiveRegistryBuilder& builder);
void AddSerialPorts(const MachineFiles& files, LiveRegistryBuilder& builder);
void AddPs2InputDevices(const MachineFiles& files, LiveRegistryBuilder& builder);

// Whether Windows would give the USB device in `device_path` a node per interface.
bool IsCompositeUsbDevice(const MachineFiles& files, const std::string& device_path);

// A PCI function's revision as two hex digits; empty when unknown.
std::string PciRevision(const MachineFiles& files, const std::string& device_path);

// The PNP IDs of a serio port's firmware_id ("PNP: LEN0020 PNP0f13"), upper case.
std::vector<std::string> FirmwareIds(std::string_view firmware_id);

BoundDriver DriverOf(const MachineFiles& files, const std::string& device_path);

}  // namespace vantrel::live
