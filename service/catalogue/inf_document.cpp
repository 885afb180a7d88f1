/*
 * Turns INF text into lower-cased section names mapped to their entries, and resolves %name%
 * references from the string sections. Parse drives the work: LogicalLines strips comments and
 * joins continued lines, each bracketed line opens or reopens a section through OpenSection,
 * EntryOf splits the other lines into key and fields, and ReadStrings runs last so string sections
 * anywhere in the file feed Substitute. Each stage throws InfError when it passes one of the
 * limits in inf_document.h.
 */
#include "catalogue/inf_document.h"

#include <algorithm>

#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

// Blanks, and the end-of-file mark of old editors.
constexpr std::string_view kInfBlanks = " \t\r\x1a";

// The line without its comment: ";" outside double quotes starts one.
std::string_view WithoutComment(std::string_view line) {
  // Each double quote toggles the quoted state, so an unclosed quote keeps the rest of the line,
  // semicolons included.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ';' && !quoted) return line.substr(0, i);
  }
  return line;
}

// Splits at `separator` outside quotes; quotes removed, "" inside quotes is ".
std::vector<std::string> SplitFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  bool was_quoted = false;
  // A quoted field keeps its inner blanks while an unquoted one is trimmed: ` "a ; b" , c ` gives
  // "a ; b" and "c".
  auto finish = [&] {
    fields.push_back(was_quoted ? field : std::string(Trim(field, kInfBlanks)));
    field.clear();
    was_quoted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Inside quotes a doubled quote is one literal quote and both characters are consumed, so
      // "say ""hi""" yields say "hi".
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        if (!quoted && Trim(field, kInfBlanks).empty()) field.clear();  // blanks before the quote
        quoted = !quoted;
        was_quoted = true;
      }
    } else if (c == separator && !quoted) {
      finish();
    } else if (!(was_quoted && !quoted && (c == ' ' || c == '\t'))) {
      // Blanks after a closing quote are dropped here because the quoted field is never trimmed;
      // other characters after it are still appended.
      field += c;
    }
  }
  // The last field is finished even when empty, so the result always has at least one field: "a,"
  // gives "a" and "".
  finish();
  return fields;
}

// The position of the first "=" outside quotes.
std::size_t EqualsOutsideQuotes(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '=' && !quoted) return i;
  }
  return std::string_view::npos;
}

// The text's logical lines: comments gone, blanks trimmed, and a line that
// ends in a backslash joined to the next.
class LogicalLines {
 public:
  explicit LogicalLines(std::string_view text) : rest_(text) {}

  // False at the end of the text; throws InfError for a line past kMaxLineBytes.
  bool Next(std::string& logical) {
    logical.clear();
    while (!rest_.empty()) {
      const auto end = rest_.find('\n');
      const std::string_view physical = rest_.substr(0, end);
      // The last physical line need not end in a newline; rest_ becomes empty and the next call
      // returns false.
      rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
      ++number_;
      std::string_view text = Trim(WithoutComment(physical), kInfBlanks);
      // A backslash on the final line has nothing to join and stays as text.
      const bool continued = text.ends_with('\\') && !rest_.empty();
      if (continued) text.remove_suffix(1);
      logical += text;
      // Checked after each join, so the message names the physical line at which the joined line
      // passed the limit.
      if (logical.size() > kMaxLineBytes) {
        throw InfError("line " + std::to_string(number_) + " is longer than " + std::to_string(kMaxLineBytes) + " bytes");
      }
      // Blank and comment-only lines return true with an empty logical line; Parse skips them.
      if (!continued) return true;
    }
    return false;
  }

 private:
  std::string_view rest_;
  std::size_t number_ = 0;
};

// "[Name]" -> "name".
std::string SectionName(std::string_view line) {
  const auto close = line.find(']');
  // Takes the text between '[' and the first ']', or to the end when there is none; anything after
  // ']' is ignored. "[ Models.NTamd64 ]" gives "models.ntamd64".
  return AsciiLower(Trim(line.substr(1, close == std::string_view::npos ? line.size() : close - 1), kInfBlanks));
}

// "key = field, field", or fields alone.
InfEntry EntryOf(std::string_view line) {
  InfEntry entry;
  const auto eq = EqualsOutsideQuotes(line);
  if (eq == std::string_view::npos) {
    entry.fields = SplitFields(line, ',');
    return entry;
  }
  // Splitting at '\0' unquotes and trims the whole key as one field, so "Name" = x gets the key
  // Name.
  const auto key = SplitFields(line.substr(0, eq), '\0');
  entry.key = key.empty() ? std::string() : key.front();
  entry.fields = SplitFields(line.substr(eq + 1), ',');
  return entry;
}

}  // namespace

std::string InfDocument::DecodeToUtf8(std::string_view bytes,
                                      const std::function<std::string(std::string_view)>& from_1252) {
  // The size limit is checked before any decoding; shifting by 20 gives the limit in MiB for the
  // message.
  if (bytes.size() > kMaxInfBytes) throw InfError("larger than " + std::to_string(kMaxInfBytes >> 20) + " MiB");
  if (const std::optional<std::string> text = DecodeByByteOrderMark(bytes)) return ValidUtf8(*text);
  return from_1252(bytes);
}

InfDocument InfDocument::Parse(std::string_view utf8) {
  InfDocument document;
  std::vector<InfEntry>* section = nullptr;
  std::size_t entries = 0;
  LogicalLines lines(utf8);
  std::string logical;
  while (lines.Next(logical)) {
    const std::string_view line = Trim(logical, kInfBlanks);
    if (line.starts_with('[')) {
      // A repeated section name reopens the same vector, so its entries append to the earlier
      // ones.
      section = &document.OpenSection(SectionName(line));
    } else if (!line.empty() && section != nullptr) {
      // The count runs across all sections, so the bound holds for the whole file.
      if (++entries > kMaxEntries) throw InfError("more than " + std::to_string(kMaxEntries) + " entries");
      section->push_back(EntryOf(line));
    }
  }
  // Runs after the whole text is read, so a [Strings] section placed after the sections that use
  // it still substitutes.
  document.ReadStrings();
  return document;
}

std::vector<InfEntry>& InfDocument::OpenSection(const std::string& name) {
  // Only a new name counts against the limit; reopening an existing section never throws.
  if (!sections_.contains(name) && sections_.size() >= kMaxSections) {
    throw InfError("more than " + std::to_string(kMaxSections) + " sections");
  }
  return sections_[name];
}

void InfDocument::ReadStrings() {
  // The neutral section first, then US English for names missing there.
  for (const char* name : {"strings", "strings.0409"}) {
    if (const auto* strings = Section(name)) {
      for (const InfEntry& entry : *strings) {
        // emplace keeps a name already stored, so [Strings] beats [Strings.0409] and a name's
        // first line beats later ones. Values are stored unsubstituted, and entries without a key
        // or fields are skipped.
        if (entry.key && !entry.fields.empty()) strings_.emplace(AsciiLower(*entry.key), entry.fields.front());
      }
    }
  }
}

const std::vector<InfEntry>* InfDocument::Section(std::string_view name) const {
  const auto found = sections_.find(AsciiLower(name));
  return found == sections_.end() ? nullptr : &found->second;
}

std::string InfDocument::Value(std::string_view section, std::string_view key) const {
  const auto* entries = Section(section);
  if (entries == nullptr) return {};
  for (const InfEntry& entry : *entries) {
    if (entry.key && EqualsIgnoreCase(*entry.key, key)) {
      std::string joined;
      // Every field is substituted and the fields are joined back with commas: fields %A% and 2
      // with A=x give "x,2".
      for (std::size_t i = 0; i < entry.fields.size(); ++i) joined += (i ? "," : "") + Substitute(entry.fields[i]);
      return joined;
    }
  }
  return {};
}

std::string InfDocument::Substitute(std::string_view field) const {
  std::string out;
  while (!field.empty()) {
    const auto open = field.find('%');
    // Without a closing '%' the rest, lone '%' included, is copied as written.
    const auto close = open == std::string_view::npos ? open : field.find('%', open + 1);
    if (close == std::string_view::npos) {
      out += field;
      break;
    }
    out += field.substr(0, open);
    const std::string_view name = field.substr(open + 1, close - open - 1);
    if (name.empty()) {
      out += '%';
    } else if (const auto found = strings_.find(AsciiLower(name)); found != strings_.end()) {
      // The replacement goes into `out` and is not rescanned, so a value that itself contains
      // %name% stays literal.
      out += found->second;
    } else {
      out += field.substr(open, close - open + 1);  // undefined: kept as written
    }
    // Checked as each reference is replaced, so a string referenced many times fails here instead
    // of growing without bound.
    if (out.size() > kMaxFieldBytes) throw InfError("a field grows past " + std::to_string(kMaxFieldBytes) + " bytes");
    field.remove_prefix(close + 1);
  }
  return out;
}

std::vector<std::string> InfDocument::SectionNames() const {
  std::vector<std::string> names;
  // Map order, so the names come back sorted.
  for (const auto& [name, entries] : sections_) names.push_back(name);
  return names;
}

}  // namespace vantrel::catalogue
