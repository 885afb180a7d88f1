#pragma once
// Virtual time: sleeping advances the clock, so a run of 100 steps and a
// three-second pause take no real time.

#include <cstdint>

#include "client/run_sequence.h"

namespace vantrel::test {

class FakeTime final : public Clock, public Sleeper {
 public:
  explicit FakeTime(std::uint32_t start = 0) : now_(start) {}
  std::uint32_t Ticks() override { return now_; }
  void Sleep(std::uint32_t milliseconds) override {
    now_ += milliseconds;  // wraps at 32 bits like the real counter
    slept_ += milliseconds;
  }
  [[nodiscard]] std::uint64_t Slept() const { return slept_; }

 private:
  std::uint32_t now_;
  std::uint64_t slept_ = 0;
};

}  // namespace vantrel::test
