/*
 * Reads form text back. FormDecode undoes percent and plus encoding. FormFieldReader cuts fed
 * bytes at each '&' and passes each decoded name and value to the sink. A field split across Feed
 * calls waits in pending_ until its end arrives, and Finish passes on the rest.
 */
#include "protocol/form_decoding.h"

#include <algorithm>

#include "protocol/upload_protocol.h"

namespace vantrel {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void FormFieldReader::Emit(std::string_view piece) {
  if (piece.empty()) return;
  const auto eq = piece.find('=');
  // A piece without '=' gives its name with an empty value; only the first '=' splits, so "a=b=c"
  // gives the value "b=c".
  sink_(FormDecode(piece.substr(0, eq)), eq == std::string_view::npos ? std::string() : FormDecode(piece.substr(eq + 1)));
}

void FormFieldReader::Feed(std::string_view bytes) {
  for (auto amp = bytes.find('&'); amp != std::string_view::npos; amp = bytes.find('&')) {
    if (pending_.empty()) {
      Emit(bytes.substr(0, amp));
    } else {
      pending_.append(bytes.substr(0, amp));
      Emit(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(amp + 1);
  }
  pending_.append(bytes);
}

void FormFieldReader::Finish() {
  Emit(pending_);
  pending_.clear();
  // shrink_to_fit releases the memory a long last field took.
  pending_.shrink_to_fit();
}

void ForEachFormField(std::string_view text, const FormFieldReader::Sink& sink) {
  FormFieldReader reader(sink);
  reader.Feed(text);
  reader.Finish();
}

std::vector<std::string_view> SplitList(std::string_view value) {
  std::vector<std::string_view> items;
  while (!value.empty()) {
    const std::size_t end = std::min(value.find(kListSeparator), value.size());
    // Empty items are dropped, so "a\n\nb" gives "a" and "b". The views point into value, which
    // must outlive them.
    if (end > 0) items.push_back(value.substr(0, end));
    value.remove_prefix(std::min(end + 1, value.size()));
  }
  return items;
}

}  // namespace vantrel
