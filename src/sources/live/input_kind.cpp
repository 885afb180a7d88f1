#include "sources/live/input_kind.h"

#include <charconv>

namespace vantrel::live {

InputKind KindOfInput(const MachineFiles& files, const std::string& input_path) {
  // The "ev" bitmap is one hexadecimal word: EV_KEY is bit 1, EV_REL bit 2,
  // EV_ABS bit 3, EV_REP bit 20. Trees without the capabilities folder carry
  // the same word as EV= in the uevent.
  std::string ev = files.Text(input_path + "/capabilities/ev");
  if (ev.empty()) ev = KeyValue(files.Text(input_path + "/uevent"), "EV");
  unsigned long bits = 0;
  std::from_chars(ev.data(), ev.data() + ev.size(), bits, 16);
  const bool keys = (bits & (1UL << 1)) != 0;
  if ((bits & (1UL << 2)) != 0) return InputKind::kMouse;
  // Touchpads and tablets report absolute axes and buttons, no relative motion.
  if (keys && (bits & (1UL << 3)) != 0) return InputKind::kMouse;
  if (keys && (bits & (1UL << 20)) != 0) return InputKind::kKeyboard;
  return InputKind::kOther;
}

}  // namespace vantrel::live
