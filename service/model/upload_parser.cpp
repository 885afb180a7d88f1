#include "model/upload_parser.h"

#include <charconv>

#include "http/service_limits.h"
#include "text/unicode.h"

namespace vantrel::service {
namespace {

namespace key = upload_fields;

bool ParseNumber(std::string_view text, long& number) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// "DPRD12" -> (the name's field, 12); null for anything that is not a device field key.
const DeviceField* DeviceFieldOf(std::string_view name, long& entry) {
  for (const DeviceField& field : kDeviceFields) {
    const std::string_view prefix = field.key;
    if (name.starts_with(prefix) && name.size() > prefix.size() && name[prefix.size()] >= '0' &&
        name[prefix.size()] <= '9' && ParseNumber(name.substr(prefix.size()), entry)) {
      return &field;
    }
  }
  return nullptr;
}

// Every uploaded text is stored and shown as UTF-8, alike on every backend:
// invalid sequences and NULs become U+FFFD, and it ends within the bound, on
// a character's first byte.
std::string UploadedText(std::string_view value) {
  std::string text = ValidUtf8(value);
  if (text.size() > kMaxUploadedText) {
    std::size_t end = kMaxUploadedText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  return text;
}

// A map node with its device, as the allocator sees it.
constexpr std::size_t kDeviceOverhead = sizeof(UploadedDevice) + 64;

}  // namespace

UploadParser::UploadParser() : reader_([this](std::string name, std::string value) { Take(std::move(name), std::move(value)); }) {}

void UploadParser::Take(std::string name, std::string raw) {
  if (!error_.empty()) return;
  std::string value = UploadedText(raw);
  long entry = 0;
  if (const DeviceField* field = DeviceFieldOf(name, entry)) {
    if (entry >= kMaxDevices) {
      error_ = "too many devices";
      return;
    }
    value_bytes_ += value.capacity();
    devices_[entry].*(field->member) = std::move(value);
  } else if (name == key::kDriverCount) {
    if (!ParseNumber(value, driver_count_) || driver_count_ < -1 || driver_count_ >= kMaxDevices) {
      error_ = "bad DriverCount: " + value.substr(0, 32);
    }
  } else if (name == key::kOs) {
    upload_.os = std::move(value);
  } else if (name == key::kGuid) {
    upload_.guid = std::move(value);
  } else if (name == key::kAppVersion) {
    upload_.app_version = std::move(value);
  } else if (name == key::kLogin) {
    upload_.login = value == "true";
  } else if (name == key::kUserName) {
    upload_.username = std::move(value);
  }
}

void UploadParser::Feed(std::string_view bytes) {
  if (error_.empty()) reader_.Feed(bytes);
}

std::size_t UploadParser::MemoryUse() const {
  return reader_.Pending() + value_bytes_ + devices_.size() * kDeviceOverhead + upload_.os.size() +
         upload_.guid.size() + upload_.app_version.size() + upload_.username.size();
}

std::optional<Upload> UploadParser::Finish(std::string& error) {
  if (error_.empty()) reader_.Finish();
  if (error_.empty() && driver_count_ == -2) error_ = "no DriverCount field";
  if (error_.empty() && !devices_.empty() && devices_.rbegin()->first > driver_count_) {
    error_ = "device entry beyond DriverCount";
  }
  if (error_.empty() && static_cast<long>(devices_.size()) != driver_count_ + 1) {
    error_ = "DriverCount does not match the device entries";
  }
  if (!error_.empty()) {
    error = error_;
    return std::nullopt;
  }
  upload_.devices.reserve(devices_.size());
  for (auto& [entry, device] : devices_) upload_.devices.push_back(std::move(device));
  devices_.clear();
  return std::move(upload_);
}

std::optional<Upload> ParseUploadBody(std::string_view body, std::string& error) {
  if (body.size() > kMaxBodyBytes) {
    error = "body too large";
    return std::nullopt;
  }
  UploadParser parser;
  parser.Feed(body);
  return parser.Finish(error);
}

}  // namespace vantrel::service
