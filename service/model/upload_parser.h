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
  void Take(std::string name, std::string value);

  FormFieldReader reader_;
  Upload upload_;
  std::map<long, UploadedDevice> devices_;
  long driver_count_ = -2;  // -2: no DriverCount field yet
  std::size_t value_bytes_ = 0;
  std::string error_;
};

// The whole body at once.
std::optional<Upload> ParseUploadBody(std::string_view body, std::string& error);

}  // namespace vantrel::service
