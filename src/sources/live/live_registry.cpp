/*
 * Builds an in-memory registry tree shaped like a Windows one from a Linux machine's files. The
 * constructor reads the kernel release and a driver date once. The device passes then call
 * AddDevice, which writes the device's Enum key and, when a driver is bound, a numbered driver key
 * below Control\Class. Finish adds the OS, firmware and CPU facts and one key per Windows class,
 * then moves the tree out. BuildLiveRegistry runs the passes in a fixed order, and that order sets
 * the per-class driver numbers.
 */
#include "sources/live/live_registry.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <sys/utsname.h>

#include "sources/live/windows_classes.h"
#include "text/unicode.h"

namespace vantrel::live {
namespace {

constexpr std::string_view kControlSet = "SYSTEM\\CurrentControlSet";

// MatchingDeviceID is the first hardware ID in lowercase; a device with no IDs gets an empty
// string.
std::string LowerFirst(const std::vector<std::string>& ids) {
  return ids.empty() ? std::string() : AsciiLower(ids.front());
}

// Only exact, case-sensitive English abbreviations match; anything else gives 0.
int MonthNumber(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (name == kMonths[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The whole text must be a decimal number. "05" gives 5, while " 5", "5a" or empty text give 0.
int Number(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size() ? value : 0;
}

// Words joined by one blank, the empty ones left out.
std::string JoinWords(std::initializer_list<std::string> words) {
  std::string joined;
  for (const auto& word : words) {
    if (word.empty()) continue;
    if (!joined.empty()) joined.push_back(' ');
    joined += word;
  }
  return joined;
}

std::string Date(int month, int day, int year) {
  // Any part out of range gives an empty string. Otherwise the result is month-day-year without
  // zero padding, and the day is not checked against the month.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1990) return {};
  return std::to_string(month) + "-" + std::to_string(day) + "-" + std::to_string(year);
}

// The kernel's machine name: the tree's own where it records one, else this kernel's.
std::string MachineName(const MachineFiles& files) {
  // A recorded tree without the arch file falls back to the machine this code runs on.
  if (std::string arch = files.Text("/proc/sys/kernel/arch"); !arch.empty()) return arch;
  utsname names{};
  return uname(&names) == 0 ? std::string(names.machine) : std::string();
}

}  // namespace

std::string WindowsArchitecture(std::string_view machine) {
  if (machine == "x86_64") return "AMD64";
  if (machine == "aarch64" || machine == "arm64") return "ARM64";
  // Matches any four-character "i?86", such as i386 or i686.
  if (machine.size() == 4 && machine[0] == 'i' && machine.ends_with("86")) return "x86";
  return {};  // no Windows runs there
}

std::string CpuInfoField(std::string_view block, std::string_view name) {
  for (std::size_t pos = 0; pos < block.size();) {
    const std::size_t end = std::min(block.find('\n', pos), block.size());
    const std::string_view line = block.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Keys lose trailing blanks and tabs, so "model name\t" matches "model name". Values lose only
    // leading spaces. The first matching line wins.
    std::string_view key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    if (key != name) continue;
    const std::string_view value = line.substr(colon + 1);
    const std::size_t start = value.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string() : std::string(value.substr(start));
  }
  return {};
}

std::string KernelBuildDate(std::string_view version) {
  // Distribution kernels: "... Debian 6.1.119-1 (2024-11-22)".
  if (const auto open = version.rfind('('); open != std::string_view::npos && version.size() >= open + 12) {
    const auto date = version.substr(open + 1, 10);
    if (date[4] == '-' && date[7] == '-') {
      const std::string result = Date(Number(date.substr(5, 2)), Number(date.substr(8, 2)), Number(date.substr(0, 4)));
      if (!result.empty()) return result;
    }
  }
  // Upstream kernels: "#1 SMP PREEMPT Tue Nov  5 12:00:00 UTC 2024".
  std::vector<std::string_view> words;
  for (std::size_t pos = 0; pos < version.size();) {
    const auto start = version.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const auto end = version.find(' ', start);
    words.push_back(version.substr(start, end - start));
    pos = end;
  }
  // The first month word gives the month, the word after it gives the day, and the last word gives
  // the year. If Date rejects that combination, the scan moves on to the next month word.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (const int month = MonthNumber(words[i]); month != 0) {
      const std::string result = Date(month, Number(words[i + 1]), Number(words.back()));
      if (!result.empty()) return result;
    }
  }
  return {};
}

BoundDriver DriverOf(const MachineFiles& files, const std::string& device_path) {
  // The name comes from the driver link and the module from the driver/module link. The uevent
  // fallback sets only the name, never the module.
  BoundDriver driver{files.LinkName(device_path + "/driver"), files.LinkName(device_path + "/driver/module")};
  // Trees without driver links (older recordings) still name it in the uevent.
  if (driver.name.empty()) driver.name = KeyValue(files.Text(device_path + "/uevent"), "DRIVER");
  return driver;
}

LiveRegistryBuilder::LiveRegistryBuilder(const MachineFiles& files)
    : files_(files),
      kernel_release_(files.Text("/proc/sys/kernel/osrelease")),
      driver_date_(KernelBuildDate(files.Text("/proc/sys/kernel/version"))) {
  // Kernels that do not say when they were built: when they were installed.
  for (const std::string& installed : {"/lib/modules/" + kernel_release_, "/boot/vmlinuz-" + kernel_release_}) {
    // /lib/modules/<release> is tried first, then /boot/vmlinuz-<release>. Nothing is tried when
    // the release is unknown.
    if (driver_date_.empty() && !kernel_release_.empty()) driver_date_ = files.ModifiedDate(installed);
  }
}

void LiveRegistryBuilder::AddDevice(const LiveDevice& device) {
  const WindowsClass& cls = ClassByName(device.class_name);
  // For a serial port this gives CurrentControlSet\Enum\ACPI\PNP0501\ttyS0.
  const std::string key_path = std::string(kControlSet) + "\\Enum\\" + device.enumerator + "\\" +
                               device.device_id + "\\" + device.instance;
  RegistryNode& key = tree_.CreateKey(key_path);
  key.SetString("ClassGUID", cls.guid);
  key.SetString("Class", cls.name);
  key.SetMultiString("HardwareID", device.hardware_ids);
  if (!device.compatible_ids.empty()) key.SetMultiString("CompatibleIDs", device.compatible_ids);
  key.SetString("DeviceDesc", device.description);
  key.SetString("Mfg", device.manufacturer);
  if (!device.friendly_name.empty()) key.SetString("FriendlyName", device.friendly_name);
  if (!device.location.empty()) key.SetString("LocationInformation", device.location);
  for (const auto& [name, value] : device.device_strings) key.SetString(name, value);
  // A device without a driver name gets no Driver or Service value and no driver key, and it uses
  // up no driver number.
  if (device.driver.name.empty()) return;

  char number[8];
  // Numbers count from 0000 for each class name, in the order devices are added. For example, the
  // third Monitor added gets <class GUID>\0002.
  std::snprintf(number, sizeof(number), "%04d", drivers_per_class_[std::string(cls.name)]++);
  const std::string driver = std::string(cls.guid) + "\\" + number;
  key.SetString("Driver", driver);
  key.SetString("Service", device.driver.name);

  RegistryNode& driver_key = tree_.CreateKey(std::string(kControlSet) + "\\Control\\Class\\" + driver);
  const std::string module_version =
      device.driver.module.empty() ? std::string() : files_.Text("/sys/module/" + device.driver.module + "/version");
  driver_key.SetString("DriverDesc", device.description);
  driver_key.SetString("DriverVersion", module_version.empty() ? kernel_release_ : module_version);
  driver_key.SetString("DriverDate", driver_date_);
  driver_key.SetString("ProviderName", "Linux kernel");
  driver_key.SetString("MatchingDeviceID", LowerFirst(device.hardware_ids));
  driver_key.SetString("InfSection", device.driver.name);
  for (const auto& [name, value] : device.driver_strings) driver_key.SetString(name, value);
  for (const auto& [name, value] : device.driver_dwords) driver_key.SetDword(name, value);
}

void LiveRegistryBuilder::AddClassKeys() {
  for (const WindowsClass& cls : AllWindowsClasses()) {
    RegistryNode& key = tree_.CreateKey(std::string(kControlSet) + "\\Control\\Class\\" + std::string(cls.guid));
    key.SetString("", cls.description);
    key.SetString("Class", cls.name);
  }
}

void LiveRegistryBuilder::AddFacts() {
  std::string os_release = files_.Text("/etc/os-release");
  if (os_release.empty()) os_release = files_.Text("/usr/lib/os-release");
  RegistryNode& os = tree_.CreateKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  os.SetString("ProductName", KeyValue(os_release, "PRETTY_NAME"));
  os.SetString("CurrentVersion", KeyValue(os_release, "VERSION_ID"));
  os.SetString("CurrentBuildNumber", kernel_release_);
  tree_.CreateKey(std::string(kControlSet) + "\\Control\\Session Manager\\Environment")
      .SetString("PROCESSOR_ARCHITECTURE", WindowsArchitecture(MachineName(files_)));

  const std::string dmi = "/sys/class/dmi/id/";
  RegistryNode& system = tree_.CreateKey("HARDWARE\\Description\\System");
  // The vendor and the product are joined by one blank, and JoinWords drops a missing one, so a
  // tree with only a vendor gives that vendor alone.
  system.SetString("Identifier", JoinWords({files_.Text(dmi + "sys_vendor"), files_.Text(dmi + "product_name")}));
  system.SetString("SystemBiosDate", files_.Text(dmi + "bios_date"));
  system.SetMultiString("SystemBiosVersion",
                        {JoinWords({files_.Text(dmi + "bios_vendor"), files_.Text(dmi + "bios_version")})});

  const std::string cpuinfo = files_.Text("/proc/cpuinfo");
  // Only the block up to the first blank line is used, so every field comes from the first
  // processor listed.
  const std::string_view first = std::string_view(cpuinfo).substr(0, cpuinfo.find("\n\n"));
  auto field = [first](std::string_view name) { return CpuInfoField(first, name); };
  RegistryNode& cpu = tree_.CreateKey("HARDWARE\\Description\\System\\CentralProcessor\\0");
  cpu.SetString("ProcessorNameString", field("model name"));
  cpu.SetString("VendorIdentifier", field("vendor_id"));
  if (!field("cpu family").empty()) {
    // The Identifier is written only when cpu family is present. Any vendor other than
    // GenuineIntel is labelled AMD64.
    const std::string architecture = field("vendor_id") == "GenuineIntel" ? "Intel64" : "AMD64";
    cpu.SetString("Identifier", architecture + " Family " + field("cpu family") + " Model " + field("model") +
                                    " Stepping " + field("stepping"));
  }
  const double mhz = std::atof(field("cpu MHz").c_str());
  // A missing speed parses as 0 and is skipped. A value such as "2400.012" is rounded to 2400.
  if (mhz > 0 && mhz < 1e7) cpu.SetDword("~MHz", static_cast<std::uint32_t>(std::lround(mhz)));
}

RegistryTree LiveRegistryBuilder::Finish() && {
  // Facts and class keys are added only after every device. Finish can be called only on an
  // rvalue, as BuildLiveRegistry does with std::move.
  AddFacts();
  AddClassKeys();
  return std::move(tree_);
}

RegistryTree BuildLiveRegistry(const MachineFiles& files) {
  LiveRegistryBuilder builder(files);
  AddPciDevices(files, builder);
  AddUsbDevices(files, builder);
  AddHidDevices(files, builder);
  AddStorageDevices(files, builder);
  AddMonitors(files, builder);
  AddSerialPorts(files, builder);
  AddPs2InputDevices(files, builder);
  // A pass later in this list gets higher driver numbers within a class it shares with an earlier
  // pass.
  return std::move(builder).Finish();
}

}  // namespace vantrel::live
