#pragma once
// An INF file's text as sections of entries: the syntax shared by every
// driver package, without what the entries mean.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::catalogue {

// Bounds on what one file can make the reader hold. Real INF files stay far
// below each (the largest vendor files are a few MiB and 100,000 lines).
inline constexpr std::size_t kMaxInfBytes = 32u << 20;
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;  // a logical line, continuations joined
inline constexpr std::size_t kMaxSections = 20'000;
inline constexpr std::size_t kMaxEntries = 1'000'000;
inline constexpr std::size_t kMaxFieldBytes = 64 * 1024;  // a field once strings are substituted

// A file that is not a readable INF file; the message says why.
class InfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "key = field, field" or a line of fields alone; fields unquoted, strings not yet substituted.
struct InfEntry {
  std::optional<std::string> key;
  std::vector<std::string> fields;
};

class InfDocument {
 public:
  // Decodes by BOM (UTF-16LE, UTF-16BE, UTF-8), else as Windows-1252 (as
  // UTF-8 text in `windows_1252_as_utf8`'s form: the caller converts).
  static std::string DecodeToUtf8(std::string_view bytes, const std::function<std::string(std::string_view)>& from_1252);

  // Parses UTF-8 text; throws InfError past a limit.
  static InfDocument Parse(std::string_view utf8);

  // A section's entries, repeated sections merged; nullptr when absent. Names
  // match without regard to case.
  [[nodiscard]] const std::vector<InfEntry>* Section(std::string_view name) const;
  // The first value of `key` in `section`, strings substituted; empty when absent.
  [[nodiscard]] std::string Value(std::string_view section, std::string_view key) const;
  // `%name%` replaced from [Strings], then [Strings.0409] for names missing
  // there; "%%" is "%"; an undefined name stays as it is.
  [[nodiscard]] std::string Substitute(std::string_view field) const;
  // Names of every section, lower case.
  [[nodiscard]] std::vector<std::string> SectionNames() const;

 private:
  // The entries of section `name` (lower case), a repeated section's too.
  std::vector<InfEntry>& OpenSection(const std::string& name);
  // [Strings] and [Strings.0409], for Substitute.
  void ReadStrings();

  std::map<std::string, std::vector<InfEntry>, std::less<>> sections_;  // lower-case names
  std::map<std::string, std::string, std::less<>> strings_;             // lower-case names
};

}  // namespace vantrel::catalogue
