#pragma once
// The client's upload without a window: posts the hardware list with the saved
// GUID (and the saved member credentials, as the window would restore them),
// saves the answer and prints the results page address.

#include <string_view>

#include "inventory/device_details.h"

namespace vantrel {

struct HeadlessUploadOptions {
  bool dry_run = false;  // print the body (password masked) and send nothing
};

// The upload as RunUploadHelper writes it: the hardware list, a newline, the
// device details. Input without a newline is a hardware list alone.
HardwareUpload ParseHelperInput(std::string_view input);

// Returns the process exit status: 0 on success, 1 when the transfer failed.
int RunHeadlessUpload(const HardwareUpload& upload, const HeadlessUploadOptions& options);

}  // namespace vantrel
