#pragma once
// The service addresses an administrator set for every user of this machine:
// "SiteUrl" and "SecureSiteUrl" in the system-wide settings file,
// /etc/xdg/Vantrel/Vantrel.conf (the first folder of XDG_CONFIG_DIRS).

#include "client/service_addresses.h"

namespace vantrel {

MachineAddresses ReadMachineAddresses();

}  // namespace vantrel
