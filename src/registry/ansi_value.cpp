/*
 * Copies registry names and value data into caller buffers by the A-form size contract. The usable
 * capacity is the smaller of the size passed in and the span's length, and on success size becomes
 * the length written.
 */
#include "registry/ansi_value.h"

#include <algorithm>

namespace vantrel {

RegStatus CopyValueOut(std::string_view bytes, std::uint32_t value_type, std::uint32_t& type,
                       std::span<std::byte> data, std::uint32_t& size) {
  type = value_type;
  const auto capacity = std::min<std::size_t>(size, data.size());
  size = static_cast<std::uint32_t>(bytes.size());
  // Data that is too large writes nothing; size already holds its full length.
  if (bytes.size() > capacity) return kRegMoreData;
  std::ranges::copy(AsBytes(bytes), data.begin());
  return kRegSuccess;
}

RegStatus CopyRawValueOut(std::span<const std::byte> raw, std::uint32_t value_type,
                          const CodePage& code_page, std::uint32_t& type,
                          std::span<std::byte> data, std::uint32_t& size) {
  const bool is_string = IsStringType(value_type);
  if (!is_string) {
    return CopyValueOut({reinterpret_cast<const char*>(raw.data()), raw.size()}, value_type, type, data, size);
  }
  type = value_type;
  const auto capacity = std::min<std::size_t>(size, data.size());
  const std::size_t length = code_page.Utf16LeToAnsi(raw, data.first(capacity));
  size = static_cast<std::uint32_t>(length);
  // The converted length decides the status; when it exceeds the capacity, size reports that
  // length.
  return length > capacity ? kRegMoreData : kRegSuccess;
}

RegStatus CopyNameOut(std::string_view ansi_name, std::span<char> name, std::uint32_t& size) {
  const auto capacity = std::min<std::size_t>(size, name.size());
  // The NUL must fit too, so a 5-character name needs a capacity of 6; on failure size keeps its
  // incoming value.
  if (ansi_name.size() + 1 > capacity) return kRegMoreData;
  std::ranges::copy(ansi_name, name.begin());
  name[ansi_name.size()] = '\0';
  size = static_cast<std::uint32_t>(ansi_name.size());
  return kRegSuccess;
}

}  // namespace vantrel
