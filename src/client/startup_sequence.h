#pragma once
// The program's start: the splash window steps through its five texts with
// fixed pauses, then the main window is shown and the splash unloaded.

#include <string_view>

#include "client/run_sequence.h"

namespace vantrel {

class StartupView {
 public:
  virtual ~StartupView() = default;
  virtual void ShowSplash() = 0;                       // shown and painted at once
  virtual void SetSplashStatus(std::string_view text) = 0;  // repainted at once
  virtual void ShowMainWindow() = 0;
  virtual void UnloadSplash() = 0;
};

inline constexpr std::uint32_t kSplashStepMs = 600;
inline constexpr std::uint32_t kSplashFinalMs = 1100;

void ShowSplashThenMain(StartupView& view, Sleeper& sleeper);

}  // namespace vantrel
