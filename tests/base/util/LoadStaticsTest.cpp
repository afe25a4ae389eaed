// The util library's load-time statics ran, and the start tick serves elapsed times.
#include "base/util/LoadStatics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/util/TimeDate.h"

namespace {

TEST(LoadStaticsTest, RanWhenTheLibraryLoaded) {
  const utl::LoadStaticsReport& report = utl::GetLoadStaticsReport();
  EXPECT_TRUE(report.startTickSet);
  EXPECT_TRUE(report.epochComputed);
  EXPECT_TRUE(report.testRegistryBuilt);
  EXPECT_EQ(report.registeredTests, 0);
  EXPECT_EQ(TimeDateEpoch::Get().mSecondsBetween, 2209161600.0);
}

TEST(LoadStaticsTest, StartTickGivesElapsedMilliseconds) {
  const std::uint32_t start = sys::ProcessStartTick();
  EXPECT_EQ(sys::ProcessStartTick(), start);  // set once
  const std::uint32_t first = sys::GetTickCount() - start;
  EXPECT_LT(first, 10u * 60u * 1000u);  // this process started moments ago
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::uint32_t second = sys::GetTickCount() - start;
  EXPECT_GE(second - first, 25u);
  EXPECT_LT(second - first, 5000u);
}

}  // namespace
