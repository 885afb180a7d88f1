#pragma once
// application/x-www-form-urlencoded text, read as it arrives: each field is
// handed on as soon as its "&" is seen, so only the field being read is held.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Percent-decoding of form text: "+" is a blank, "%XX" a byte; a "%" without
// two hex digits stays as it is.
std::string FormDecode(std::string_view text);

class FormFieldReader {
 public:
  // Gets each field's decoded name and value. Empty pieces ("a&&b") are no fields.
  using Sink = std::function<void(std::string name, std::string value)>;
  explicit FormFieldReader(Sink sink) : sink_(std::move(sink)) {}

  void Feed(std::string_view bytes);
  // Hands on the last field; call once, after the last Feed.
  void Finish();
  // Bytes held for the field not yet ended.
  [[nodiscard]] std::size_t Pending() const { return pending_.size(); }

 private:
  void Emit(std::string_view piece);

  Sink sink_;
  std::string pending_;
};

// The items of a list value (already decoded), split at kListSeparator.
std::vector<std::string_view> SplitList(std::string_view value);

// Every field of a whole form text, in order.
void ForEachFormField(std::string_view text, const FormFieldReader::Sink& sink);

}  // namespace vantrel
