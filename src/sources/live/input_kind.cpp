#include "sources/live/input_kind.h"

#include <charconv>

namespace vantrel::live {

InputKind KindOfInput(const MachineFiles& files, const std::string& input_path) {
  // The "ev" bitmap is one hexadecimal word: EV_KEY is bit 1, EV_REL bit 2, EV_REP bit 20.
  const std::string ev = files.Text(input_path + "/capabilities/ev");
  unsigned long bits = 0;
  std::from_chars(ev.data(), ev.data() + ev.size(), bits, 16);
  if ((bits & (1UL << 2)) != 0) return InputKind::kMouse;
  if ((bits & (1UL << 1)) != 0 && (bits & (1UL << 20)) != 0) return InputKind::kKeyboard;
  return InputKind::kOther;
}

}  // namespace vantrel::live
