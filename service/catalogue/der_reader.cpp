/*
 * Reads DER one element at a time from the front of a byte span. Next splits off the tag, length
 * and content and advances rest_, while Expect and NextIf first check the tag with PeekTag.
 * ReadSingle, DottedOid and Utf16ToUtf8 turn a whole span, or an element's content, into one
 * element or into text. They throw DerError on bytes they cannot read.
 */
#include "catalogue/der_reader.h"

#include "text/unicode.h"

namespace vantrel::catalogue {

std::optional<std::uint8_t> DerReader::PeekTag() const {
  if (rest_.empty()) return std::nullopt;
  return rest_.front();
}

DerElement DerReader::Next() {
  if (rest_.size() < 2) throw DerError("an element is cut short");
  const std::uint8_t tag = rest_[0];
  // Low five bits all set mark a multi-byte tag, which this reader does not accept.
  if ((tag & 0x1F) == 0x1F) throw DerError("a tag of more than one byte");
  std::size_t length = rest_[1];
  std::size_t header = 2;
  // Long form: the low seven bits count the length octets. For 30 82 01 00 there are two octets,
  // the length is 0x0100 = 256, and the header is 4 bytes.
  if (length & 0x80) {
    const std::size_t octets = length & 0x7F;
    // Indefinite lengths are BER, not DER; more than four octets is more than any file here.
    if (octets == 0 || octets > 4) throw DerError("a length that is not DER");
    if (rest_.size() < header + octets) throw DerError("a length is cut short");
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | rest_[header + i];
    header += octets;
  }
  // Compared against the remainder, so a large length cannot overflow a sum.
  if (length > rest_.size() - header) throw DerError("an element runs past its end");
  // whole covers the element's own bytes from its tag to its end.
  DerElement element{tag, rest_.subspan(header, length), rest_.first(header + length)};
  rest_ = rest_.subspan(header + length);
  return element;
}

DerElement DerReader::Expect(std::uint8_t tag, std::string_view what) {
  // At the end PeekTag gives nullopt, which matches no tag, so Expect throws and NextIf returns
  // nothing.
  if (PeekTag() != tag) throw DerError(std::string(what) + " is missing");
  return Next();
}

std::optional<DerElement> DerReader::NextIf(std::uint8_t tag) {
  if (PeekTag() != tag) return std::nullopt;
  return Next();
}

DerElement ReadSingle(Bytes bytes, std::string_view what) {
  DerReader reader(bytes);
  if (reader.AtEnd()) throw DerError(std::string(what) + " is empty");
  const DerElement element = reader.Next();
  if (!reader.AtEnd()) throw DerError(std::string(what) + " is followed by other bytes");
  return element;
}

std::string DottedOid(Bytes content) {
  if (content.empty()) throw DerError("an empty OID");
  std::string dotted;
  std::uint64_t arc = 0;
  bool first = true;
  // Each arc is base 128, with the high bit set on every byte but its last. The first arc packs
  // two numbers, so 2B 06 01 reads as 43, 6, 1 and becomes 1.3.6.1.
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Checked before each shift, so seven more bits still fit in 64.
    if (arc > (std::uint64_t{1} << 56)) throw DerError("an OID arc too large");
    arc = (arc << 7) | (content[i] & 0x7F);
    if (content[i] & 0x80) {
      if (i + 1 == content.size()) throw DerError("an OID is cut short");
      continue;
    }
    if (first) {
      // Values of 80 and above all belong to top arc 2; the excess is carried into the second
      // number.
      const std::uint64_t top = arc < 80 ? arc / 40 : 2;
      dotted = std::to_string(top) + "." + std::to_string(arc - top * 40);
      first = false;
    } else {
      dotted += '.';
      dotted += std::to_string(arc);
    }
    arc = 0;
  }
  return dotted;
}

std::string Utf16ToUtf8(Bytes content, bool big_endian) {
  // An odd last byte is dropped. Big-endian pairs are swapped so that one little-endian decoder
  // serves both byte orders.
  std::string little(content.size() & ~std::size_t{1}, '\0');
  for (std::size_t i = 0; i < little.size(); i += 2) {
    little[i] = static_cast<char>(content[big_endian ? i + 1 : i]);
    little[i + 1] = static_cast<char>(content[big_endian ? i : i + 1]);
  }
  return ValidUtf8(Utf16LeToUtf8(std::as_bytes(std::span(little))));
}

}  // namespace vantrel::catalogue
