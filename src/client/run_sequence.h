#pragma once
// The analysis run, kept apart from the widgets: the progress from 1 to 100
// with its captions, the upload at step 70, one event pump per step, and the
// final pause. Time is injected so tests run it in virtual time.

#include <cstdint>
#include <string_view>

namespace vantrel {

// A millisecond tick counter that wraps at 32 bits.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t Ticks() = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The real clock and sleep.
class SystemTime final : public Clock, public Sleeper {
 public:
  std::uint32_t Ticks() override;
  void Sleep(std::uint32_t milliseconds) override;
};

// What the run needs of the main window.
class RunView {
 public:
  virtual ~RunView() = default;
  virtual void LoadInstallGuid() = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  virtual void SetAnalyzeEnabled(bool enabled) = 0;
  virtual void SetProgressValue(int value) = 0;
  virtual void SetProgressCaption(std::string_view caption) = 0;
  virtual void TransmitHardwareList() = 0;
  virtual void PumpEvents() = 0;
  [[nodiscard]] virtual bool StopRequested() const = 0;
};

inline constexpr std::uint32_t kStepWaitMs = 101;
inline constexpr std::uint32_t kFinalPauseMs = 3000;

// Waits until the clock shows `milliseconds` elapsed, sleeping between
// readings; the unsigned difference makes a wrap of the counter harmless.
void WaitTicks(Clock& clock, Sleeper& sleeper, std::uint32_t milliseconds);

inline constexpr std::string_view kFinalCaption = "Browser Will Open in Seconds With Results";

// The caption a step sets, or the empty text when it sets none.
std::string_view CaptionForStep(int step);

void RunAnalysis(RunView& view, Clock& clock, Sleeper& sleeper);

}  // namespace vantrel
