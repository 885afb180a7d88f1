/*
 * Tests the analysis run's hundred steps, its tick wait and its step captions on virtual time.
 * RecordingView logs each window call with the clock reading at that moment, keeps progress values
 * apart, counts pumps and can ask for a stop during a chosen pump. The run sleeps on the same
 * FakeTime, so the logged times show the waits between events.
 */
#include "client/run_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/fake_time.h"

namespace vantrel {
namespace {

using test::FakeTime;

// Records what the run does to the window, with the virtual time of each event.
class RecordingView final : public RunView {
 public:
  explicit RecordingView(FakeTime& time) : time_(time) {}

  void LoadInstallGuid() override { Log("guid"); }
  void SetBusyPointer(bool busy) override { Log(busy ? "busy" : "default pointer"); }
  void SetAnalyzeEnabled(bool enabled) override { Log(enabled ? "enabled" : "disabled"); }
  void SetProgressValue(int value) override {
    values.push_back(value);
    current_value = value;
  }
  void SetProgressCaption(std::string_view caption) override {
    Log("caption@" + std::to_string(current_value) + ":" + std::string(caption));
  }
  void TransmitHardwareList() override { Log("transmit@" + std::to_string(current_value)); }
  // With the default of -1 no stop is ever asked, since pumps only counts up from zero.
  void PumpEvents() override {
    ++pumps;
    if (stop_after_pump == pumps) stop = true;
  }
  bool StopRequested() const override { return stop; }

  void Log(const std::string& what) { events.push_back(what); times.push_back(time_.Ticks()); }

  std::vector<std::string> events;
  std::vector<std::uint32_t> times;
  std::vector<int> values;
  int current_value = 0;
  int pumps = 0;
  int stop_after_pump = -1;
  bool stop = false;

 private:
  FakeTime& time_;
};

// Each caption is tagged with the progress value current when it comes, so the empty caption
// precedes step 1 and the transmit call follows the caption at 70.
TEST(RunSequence, FullRun) {
  FakeTime time;
  RecordingView view(time);
  RunAnalysis(view, time, time);

  std::vector<int> expected_values(100);
  for (int i = 0; i < 100; ++i) expected_values[i] = i + 1;
  EXPECT_EQ(view.values, expected_values);
  EXPECT_EQ(view.pumps, 100);
  const std::vector<std::string> expected = {
      "guid", "busy", "disabled", "caption@0:",
      "caption@10:Analyzing Your Computer System", "caption@30:Building Computer Hardware List",
      "caption@50:Preparing List for Transmission", "caption@70:Transmitting Hardware List", "transmit@70",
      "caption@100:Browser Will Open in Seconds With Results", "default pointer", "enabled"};
  EXPECT_EQ(view.events, expected);
  // Each step waits 101 ms; the button comes back only after the 3 s pause.
  EXPECT_EQ(view.times[4], 10u * 101);
  // The default pointer comes at 100 × 101 = 10100 ms, and the re-enabling comes 3000 ms after it.
  EXPECT_EQ(view.times[10], 100u * 101);
  EXPECT_EQ(view.times[11], 100u * 101 + 3000);
}

TEST(RunSequence, CloseInMidRunStopsAfterThatStepsPump) {
  FakeTime time;
  RecordingView view(time);
  // The stop is asked during pump 42, so 42 is the last value and the caption for 50 never comes;
  // the sleep total of 42 × 101 = 4242 ms includes no pause.
  view.stop_after_pump = 42;
  RunAnalysis(view, time, time);
  EXPECT_EQ(view.values.back(), 42);
  EXPECT_EQ(view.events.back(), "caption@30:Building Computer Hardware List")
      << "no final caption, pointer change or re-enabling";
  EXPECT_EQ(time.Slept(), 42u * 101) << "no final pause";
}

TEST(RunSequence, TickCounterWrapNeitherEndsTheWaitEarlyNorHangs) {
  // Starting 50, 0 and 100 below the counter's maximum puts the deadline past the wrap, and each
  // wait must still sleep exactly kStepWaitMs in all.
  for (const std::uint32_t start : {0xFFFFFFFFu - 50, 0xFFFFFFFFu, 0xFFFFFFFFu - 100}) {
    FakeTime time(start);
    WaitTicks(time, time, kStepWaitMs);
    EXPECT_EQ(time.Slept(), kStepWaitMs) << start;
  }
}

// A clock that moves by one millisecond per reading, as a spinning wait sees it.
class CreepingClock final : public Clock, public Sleeper {
 public:
  // Each reading adds a millisecond, and starting 16 below the wrap makes a 101 ms wait cross
  // zero.
  std::uint32_t Ticks() override { return now_++; }
  void Sleep(std::uint32_t ms) override { now_ += ms; sleeps.push_back(ms); }
  std::vector<std::uint32_t> sleeps;

 private:
  std::uint32_t now_ = 0xFFFFFFF0u;
};

TEST(RunSequence, WaitSleepsForWhatRemains) {
  CreepingClock clock;
  WaitTicks(clock, clock, 101);
  ASSERT_FALSE(clock.sleeps.empty());
  // Only the start reading comes before the first sleep, so that sleep is the whole 101 ms; at
  // most one more may follow, for what the readings themselves added.
  EXPECT_EQ(clock.sleeps.front(), 101u);
  EXPECT_LE(clock.sleeps.size(), 2u) << "the wait does not spin";
}

TEST(RunSequence, CaptionsByStep) {
  int with_caption = 0;
  for (int step = 1; step <= 100; ++step) with_caption += CaptionForStep(step).empty() ? 0 : 1;
  EXPECT_EQ(with_caption, 4);
}

}  // namespace
}  // namespace vantrel
