/*
 * Decodes an upload body field by field. The form reader hands each name and value to Take, which
 * sends device keys into one of two entry maps, one with a driver and one without, and every other
 * key into the Upload. The first problem is kept in error_, and after that Feed and Take do
 * nothing more. Finish flushes the reader, checks each map against its count field, and then moves
 * the devices into the Upload.
 */
#include "model/upload_parser.h"

#include <charconv>

#include "http/service_limits.h"
#include "text/unicode.h"

namespace vantrel::service {
namespace {

namespace key = upload_fields;

// Succeeds only when from_chars reads every byte, so "12x" fails.
bool ParseNumber(std::string_view text, long& number) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// The digit check right after the prefix rejects the sign that from_chars would accept, so
// "DPRD-1" is not an entry and entry numbers are never negative. An empty prefix never matches, so
// a field with no no-driver key is matched by its main key alone.
bool IsEntryKey(std::string_view name, std::string_view prefix, long& entry) {
  return !prefix.empty() && name.starts_with(prefix) && name.size() > prefix.size() && name[prefix.size()] >= '0' &&
         name[prefix.size()] <= '9' && ParseNumber(name.substr(prefix.size()), entry);
}

// "DPRD12" -> (the name's field, 12), "NPRD3" -> (the same field, 3, without a
// driver); null for anything that is not a device field key.
const DeviceField* DeviceFieldOf(std::string_view name, long& entry, bool& without_driver) {
  // without_driver is rewritten on each pass, so on a match it tells which of that field's keys
  // matched.
  for (const DeviceField& field : kDeviceFields) {
    without_driver = IsEntryKey(name, field.no_driver_key, entry);
    if (without_driver || IsEntryKey(name, field.key, entry)) return &field;
  }
  return nullptr;
}

// Why a list value cannot be kept; empty when it can.
std::string ListProblem(std::string_view name, std::string_view value) {
  const std::vector<std::string_view> items = SplitList(value);
  if (items.size() > kMaxIdsPerList) {
    return std::string(name.substr(0, 32)) + ": more than " + std::to_string(kMaxIdsPerList) + " IDs";
  }
  for (const std::string_view item : items) {
    if (item.size() > kMaxIdBytes) {
      return std::string(name.substr(0, 32)) + ": an ID longer than " + std::to_string(kMaxIdBytes) + " bytes";
    }
  }
  return {};
}

// Every uploaded text is stored and shown as UTF-8, alike on every backend:
// invalid sequences and NULs become U+FFFD, and it ends within the bound, on
// a character's first byte.
std::string UploadedText(std::string_view value) {
  std::string text = ValidUtf8(value);
  if (text.size() > kMaxUploadedText) {
    // Steps back from the bound over continuation bytes (10xxxxxx), so a character split by the
    // cut is dropped whole. With a bound of 10 and a three-byte character starting at byte 9, end
    // stops at 9.
    std::size_t end = kMaxUploadedText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  return text;
}

// A map node with its device, as the allocator sees it.
constexpr std::size_t kDeviceOverhead = sizeof(UploadedDevice) + 64;

}  // namespace

// The lambda keeps this, which is why the parser cannot be copied.
UploadParser::UploadParser() : reader_([this](std::string name, std::string value) { Take(std::move(name), std::move(value)); }) {}

void UploadParser::TakeDeviceField(const DeviceField& field, std::string_view name, long entry, Entries& entries,
                                   std::string raw) {
  // Because entry is never negative here, this bound keeps each entry map below kMaxDevices keys.
  if (entry >= kMaxDevices) {
    error_ = "too many devices";
    return;
  }
  if (field.kind == FieldKind::kList) {
    error_ = ListProblem(name, raw);
    if (!error_.empty()) return;
  }
  // ListProblem has already bounded a list's ID count and ID lengths, so list values are only made
  // valid UTF-8 and are not cut to kMaxUploadedText.
  std::string value = field.kind == FieldKind::kList ? ValidUtf8(raw) : UploadedText(raw);
  value_bytes_ += value.capacity();
  // The first field of an entry creates its device in the map. member points at the UploadedDevice
  // string that this field fills.
  entries.devices[entry].*(field.member) = std::move(value);
}

void UploadParser::Take(std::string name, std::string raw) {
  if (!error_.empty()) return;
  long entry = 0;
  bool without_driver = false;
  if (const DeviceField* field = DeviceFieldOf(name, entry, without_driver)) {
    return TakeDeviceField(*field, name, entry, without_driver ? without_driver_ : with_driver_, std::move(raw));
  }
  std::string value = UploadedText(raw);
  if (name == key::kDriverCount || name == key::kNoDriverCount) {
    long& count = (name == key::kDriverCount ? with_driver_ : without_driver_).count;
    // A count of -1 is accepted and means no entries, because CountError expects count + 1
    // devices.
    if (!ParseNumber(value, count) || count < -1 || count >= kMaxDevices) {
      error_ = "bad " + name + ": " + value.substr(0, 32);
    }
  } else if (name == key::kArchitecture) {
    upload_.machine.architecture = std::move(value);
  } else if (name == key::kOsMajor) {
    upload_.machine.os_major = std::move(value);
  } else if (name == key::kOsMinor) {
    upload_.machine.os_minor = std::move(value);
  } else if (name == key::kOs) {
    upload_.os = std::move(value);
  } else if (name == key::kGuid) {
    upload_.guid = std::move(value);
  } else if (name == key::kAppVersion) {
    upload_.app_version = std::move(value);
  } else if (name == key::kLogin) {
    // Only the exact text "true" sets login.
    upload_.login = value == "true";
  } else if (name == key::kUserName) {
    upload_.username = std::move(value);
  }
}

void UploadParser::Feed(std::string_view bytes) {
  if (error_.empty()) reader_.Feed(bytes);
}

std::size_t UploadParser::MemoryUse() const {
  // Adds the bytes waiting in the reader, the capacities of the stored device values, a fixed cost
  // per device and four of the upload's texts.
  return reader_.Pending() + value_bytes_ +
         (with_driver_.devices.size() + without_driver_.devices.size()) * kDeviceOverhead + upload_.os.size() +
         upload_.guid.size() + upload_.app_version.size() + upload_.username.size();
}

std::string UploadParser::CountError(const Entries& entries, std::string_view count_key) const {
  const std::string key_text(count_key);
  if (entries.count == -2) return "no " + key_text + " field";
  // The map is ordered, so rbegin holds the highest entry. With count 2, entries {0, 1, 3} fail
  // here, while {0, 2} pass this check and fail the size check below, since 2 entries are not 3.
  if (!entries.devices.empty() && entries.devices.rbegin()->first > entries.count) {
    return "device entry beyond " + key_text;
  }
  if (static_cast<long>(entries.devices.size()) != entries.count + 1) {
    return key_text + " does not match the device entries";
  }
  return {};
}

std::optional<Upload> UploadParser::Finish(std::string& error) {
  // reader_.Finish may still deliver the last field through Take, so it runs before the counts are
  // checked.
  if (error_.empty()) reader_.Finish();
  if (error_.empty()) error_ = CountError(with_driver_, key::kDriverCount);
  // Older clients send no devices without a driver, and no count for them.
  if (error_.empty() && (without_driver_.count != -2 || !without_driver_.devices.empty())) {
    error_ = CountError(without_driver_, key::kNoDriverCount);
  }
  if (!error_.empty()) {
    error = error_;
    return std::nullopt;
  }
  upload_.devices.reserve(with_driver_.devices.size() + without_driver_.devices.size());
  // Map order keeps each list in entry order. Devices with a driver come first, and the rest are
  // marked has_driver false.
  for (auto& [entry, device] : with_driver_.devices) upload_.devices.push_back(std::move(device));
  for (auto& [entry, device] : without_driver_.devices) {
    device.has_driver = false;
    upload_.devices.push_back(std::move(device));
  }
  // Clearing the moved-from devices stops MemoryUse from counting them.
  with_driver_.devices.clear();
  without_driver_.devices.clear();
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
