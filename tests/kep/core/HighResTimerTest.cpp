// The high-resolution timer and the free timing functions.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kep/core/HighResTimer.h"

namespace {

TEST(HighResTimerTest, LapsRestartAndMeasureTheWait) {
  HighResTimer timer;
  const std::int32_t first = timer.Lap();
  const std::int32_t second = timer.Lap();
  EXPECT_GE(first, 0);
  EXPECT_GE(second, 0);
  EXPECT_LT(second, 1'000'000);  // back-to-back laps are short: each one restarted the lap

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(timer.LapMilliseconds(), 20);
  EXPECT_LT(timer.LapMilliseconds(), 20);  // the previous call started a new lap
  EXPECT_GE(timer.ElapsedMicroseconds(), 20'000);
  const std::int64_t micro = timer.ElapsedMicroseconds();
  EXPECT_GE(timer.ElapsedNanoseconds(), micro * 1000);
  EXPECT_EQ(timer.ElapsedNanoseconds() % 1000, 0);
}

TEST(HighResTimerTest, ProcessClockAndTickMarkAdvance) {
  const std::int64_t before = ProcessMicroseconds();
  TickMark();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(TicksSinceMark(), 4u);
  EXPECT_GE(ProcessMicroseconds() - before, 5'000);
}

}  // namespace
