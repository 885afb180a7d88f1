#pragma once
// The client's upload without a window: posts the hardware list with the saved
// GUID (and the saved member credentials, as the window would restore them),
// saves the answer and prints the results page address.

#include <string_view>

namespace vantrel {

struct HeadlessUploadOptions {
  bool dry_run = false;  // print the body (password masked) and send nothing
};

// Returns the process exit status: 0 on success, 1 when the transfer failed.
int RunHeadlessUpload(std::string_view hardware_list, const HeadlessUploadOptions& options);

}  // namespace vantrel
