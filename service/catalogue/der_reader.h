#pragma once
// A reader of DER, the encoding of signed catalogue files: elements one after
// another, each a tag, a definite length and its content. Own code, because
// the catalogue's certificate trust list is a Microsoft structure that no
// packaged ASN.1 library knows.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace vantrel::catalogue {

// Bytes that are not the DER a catalogue file holds; the message says where.
class DerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Bytes = std::span<const std::uint8_t>;

namespace der {
inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kBitString = 0x03;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kOid = 0x06;
inline constexpr std::uint8_t kUtf8String = 0x0C;
inline constexpr std::uint8_t kPrintableString = 0x13;
inline constexpr std::uint8_t kIa5String = 0x16;
inline constexpr std::uint8_t kUtcTime = 0x17;
inline constexpr std::uint8_t kGeneralizedTime = 0x18;
inline constexpr std::uint8_t kBmpString = 0x1E;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;
// [n], constructed or primitive.
constexpr std::uint8_t Context(unsigned n, bool constructed = true) {
  return static_cast<std::uint8_t>(0x80 | (constructed ? 0x20 : 0) | n);
}
}  // namespace der

struct DerElement {
  std::uint8_t tag = 0;
  Bytes content;  // without the tag and length
  Bytes whole;    // with them
};

class DerReader {
 public:
  explicit DerReader(Bytes bytes) : rest_(bytes) {}

  [[nodiscard]] bool AtEnd() const { return rest_.empty(); }
  // The next element's tag, without reading it; nullopt at the end.
  [[nodiscard]] std::optional<std::uint8_t> PeekTag() const;
  // The next element; throws DerError when it is malformed or runs past the end.
  DerElement Next();
  // The next element, which must have `tag`; throws DerError naming `what` otherwise.
  DerElement Expect(std::uint8_t tag, std::string_view what);
  // The next element when it has `tag`; nothing is read otherwise.
  std::optional<DerElement> NextIf(std::uint8_t tag);

 private:
  Bytes rest_;
};

// The single element that `bytes` must be, with nothing after it.
DerElement ReadSingle(Bytes bytes, std::string_view what);

// An OID's content in dotted form ("1.3.6.1.4.1.311.10.1").
std::string DottedOid(Bytes content);

// UTF-16LE or BMP (big-endian) text as valid UTF-8.
std::string Utf16ToUtf8(Bytes content, bool big_endian);

}  // namespace vantrel::catalogue
