#pragma once
// Whether a kernel input device acts as a keyboard or a pointing device, from
// the event types it reports.

#include <string>

#include "sources/live/sysfs.h"

namespace vantrel::live {

enum class InputKind { kOther, kKeyboard, kMouse };

// `input_path` is a folder such as /sys/class/input/input3.
InputKind KindOfInput(const MachineFiles& files, const std::string& input_path);

}  // namespace vantrel::live
