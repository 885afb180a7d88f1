#pragma once
// Parses the client's upload body. The client escapes nothing but blanks
// (sent as "+"), so a value may itself hold "&" or "="; a piece that does not
// start with a known key belongs to the value before it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service_limits.h"

namespace vantrel::service {


struct UploadedDevice {
  std::string name, maker, vendor, product, driver_version, driver_date, class_name, class_description, bus;
};

struct Upload {
  std::vector<UploadedDevice> devices;
  std::string os;
  std::string guid;
  std::string app_version;
  bool login = false;
  std::string username;  // the password is read but never kept
};

// nullopt with `error` set when the body is not an upload.
std::optional<Upload> ParseUploadBody(std::string_view body, std::string& error);

}  // namespace vantrel::service
