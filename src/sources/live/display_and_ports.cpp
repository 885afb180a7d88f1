// Monitors from the DRM connectors' EDID, and serial ports from the tty class.

#include <cstdlib>

#include "sources/live/edid.h"
#include "sources/live/live_registry.h"

namespace vantrel::live {

// Each connected DRM connector with a readable EDID becomes a DISPLAY device. A connector is
// skipped if its status is anything but "connected" or if ParseEdid rejects its EDID.
void AddMonitors(const MachineFiles& files, LiveRegistryBuilder& builder) {
  for (const auto& connector : files.List("/sys/class/drm")) {
    const std::string path = "/sys/class/drm/" + connector;
    if (files.Text(path + "/status") != "connected") continue;
    const auto edid = ParseEdid(files.Bytes(path + "/edid"));
    if (!edid) continue;
    // The id joins the PNP code and the product code, so "AAA" and "4065" give the key
    // DISPLAY\AAA4065\<connector> and the hardware ID MONITOR\AAA4065.
    const std::string id = edid->manufacturer + edid->product;
    LiveDevice monitor;
    monitor.enumerator = "DISPLAY";
    monitor.device_id = id;
    monitor.instance = connector;
    monitor.class_name = "Monitor";
    monitor.hardware_ids = {"MONITOR\\" + id};
    monitor.compatible_ids = {"*PNP09FF"};
    monitor.description = "Generic PnP Monitor";
    monitor.manufacturer = "(Standard monitor types)";
    monitor.friendly_name = edid->name;
    monitor.location = connector;
    // The monitor is driven by its graphics card's driver.
    monitor.driver = DriverOf(files, path + "/device");
    // When the card has no bound driver, "monitor" stands in for it, so AddDevice still writes a
    // driver key.
    if (monitor.driver.name.empty()) monitor.driver.name = "monitor";
    monitor.driver_strings["MaxResolution"] = edid->max_resolution;
    monitor.driver_dwords["DPMS"] = edid->dpms ? 1 : 0;
    builder.AddDevice(monitor);
  }
}

void AddSerialPorts(const MachineFiles& files, LiveRegistryBuilder& builder) {
  for (const auto& tty : files.List("/sys/class/tty")) {
    if (!tty.starts_with("ttyS")) continue;
    const std::string path = "/sys/class/tty/" + tty;
    // A UART of type 0 is a placeholder the kernel keeps for a port that is not there.
    const std::string type = files.Text(path + "/type");
    if (!files.Exists(path + "/device") || type.empty() || type == "0") continue;
    // The COM number is the digits after "ttyS" plus one, so ttyS0 gives COM1 and ttyS3 gives
    // COM4. A suffix that atoi cannot read counts as 0 and also gives COM1.
    const std::string com = "COM" + std::to_string(std::atoi(tty.c_str() + 4) + 1);
    LiveDevice port;
    port.enumerator = "ACPI";
    port.device_id = "PNP0501";
    port.instance = tty;
    port.class_name = "Ports";
    port.hardware_ids = {"ACPI\\PNP0501", "*PNP0501"};
    port.description = "Communications Port";
    port.manufacturer = "(Standard port types)";
    port.friendly_name = "Communications Port (" + com + ")";
    port.device_strings["PortName"] = com;
    port.driver = DriverOf(files, path + "/device");
    // As with monitors, a fallback name keeps the port's driver key.
    if (port.driver.name.empty()) port.driver.name = "serial";
    port.driver_strings["Enumerator"] = "ACPI";
    builder.AddDevice(port);
  }
}

}  // namespace vantrel::live
