/*
 * Drives the analysis run: each of 100 steps waits kStepWaitMs on the injected clock, may set a
 * caption, pumps events and checks for a stop, with the upload at step 70. Ticks are steady-clock
 * milliseconds cut to 32 bits, so they wrap.
 */
#include "client/run_sequence.h"

#include <chrono>
#include <thread>

namespace vantrel {

std::uint32_t SystemTime::Ticks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SystemTime::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void WaitTicks(Clock& clock, Sleeper& sleeper, std::uint32_t milliseconds) {
  const std::uint32_t start = clock.Ticks();
  // The unsigned difference survives a wrap: started at 4294967290 and now reading 5, elapsed is
  // 11; each sleep asks only for what remains, and a zero wait never sleeps.
  for (std::uint32_t elapsed = 0; elapsed < milliseconds; elapsed = clock.Ticks() - start) {
    sleeper.Sleep(milliseconds - elapsed);
  }
}

std::string_view CaptionForStep(int step) {
  switch (step) {
    case 10: return "Analyzing Your Computer System";
    case 30: return "Building Computer Hardware List";
    case 50: return "Preparing List for Transmission";
    case 70: return "Transmitting Hardware List";
    default: return {};
  }
}

void RunAnalysis(RunView& view, Clock& clock, Sleeper& sleeper) {
  view.LoadInstallGuid();
  view.SetBusyPointer(true);
  view.SetAnalyzeEnabled(false);
  view.SetProgressCaption({});
  for (int step = 1; step <= 100; ++step) {
    view.SetProgressValue(step);
    WaitTicks(clock, sleeper, kStepWaitMs);
    if (const std::string_view caption = CaptionForStep(step); !caption.empty()) view.SetProgressCaption(caption);
    // Runs after the caption is set, so step 70 shows "Transmitting Hardware List" before the
    // upload starts.
    if (step == 70) view.TransmitHardwareList();
    view.PumpEvents();
    if (view.StopRequested()) return;  // the window is closing: nothing is restored
  }
  view.SetProgressCaption(kFinalCaption);
  view.SetBusyPointer(false);
  sleeper.Sleep(kFinalPauseMs);
  view.SetAnalyzeEnabled(true);
}

}  // namespace vantrel
