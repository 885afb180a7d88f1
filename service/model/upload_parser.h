#pragma once
// Reads the client's upload body, a form whose values are form-encoded: the
// device fields keyed by entry ("DPRD0", "DC0", …) and the request's fields.
// It is read as it arrives, so memory follows what the fields hold.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/submission.h"
#include "protocol/form_decoding.h"

namespace vantrel::service {

class UploadParser {
 public:
  UploadParser();
  UploadParser(const UploadParser&) = delete;
  UploadParser& operator=(const UploadParser&) = delete;

  void Feed(std::string_view bytes);
  // nullopt with `error` set when the body was not an upload.
  std::optional<Upload> Finish(std::string& error);
  // What the parser holds, in bytes, near enough to budget by.
  [[nodiscard]] std::size_t MemoryUse() const;

 private:
  // The entries of one numbering: the devices with a driver, or those without.
  struct Entries {
    std::map<long, UploadedDevice> devices;
    long count = -2;  // the last entry's number as the count field gives it; -2: none yet
  };

  void Take(std::string name, std::string value);
  void TakeDeviceField(const DeviceField& field, std::string_view name, long entry, Entries& entries,
                       std::string raw);
  [[nodiscard]] std::string CountError(const Entries& entries, std::string_view count_key) const;

  FormFieldReader reader_;
  Upload upload_;
  Entries with_driver_;
  Entries without_driver_;
  std::size_t value_bytes_ = 0;
  std::string error_;
};

// The whole body at once.
std::optional<Upload> ParseUploadBody(std::string_view body, std::string& error);

}  // namespace vantrel::service
