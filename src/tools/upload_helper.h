#pragma once
// --upload hands the hardware list to the vantrel-upload helper, which holds
// the network and settings code, so that the inventory tool itself starts
// without loading Qt.

#include <optional>
#include <string>
#include <string_view>

#include "inventory/device_details.h"

namespace vantrel {

// The helper next to this program, or in ../libexec/vantrel when installed.
std::optional<std::string> FindUploadHelper();

// Runs the helper with the upload on its standard input (the hardware list,
// a newline, the device details: form-encoded values hold no newline);
// returns its exit status, or 1 with a message on stderr when it cannot be
// run. The caller ignores SIGPIPE, so that a helper that stops reading cannot kill it.
int RunUploadHelper(const std::string& helper, const HardwareUpload& upload, bool dry_run);


}  // namespace vantrel
