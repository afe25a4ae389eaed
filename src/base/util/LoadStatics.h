// Values the util library sets while the program loads, before main: the process start tick, the
// date-and-time epoch constants and the util test registry.
#pragma once

#include <cstdint>

namespace sys {

// Milliseconds of a monotonic clock, as an unsigned 32-bit count that wraps after about 49 days.
std::uint32_t GetTickCount();

// GetTickCount as it was when the program loaded. Elapsed milliseconds since then are
// GetTickCount() - ProcessStartTick(), modulo 2^32.
std::uint32_t ProcessStartTick();

}  // namespace sys

namespace utl {

// What the load-time statics did, for the tests that check they ran.
struct LoadStaticsReport {
  bool startTickSet = false;
  bool epochComputed = false;
  bool testRegistryBuilt = false;
  int registeredTests = -1;  // number of items the test registry held before it was released
};
const LoadStaticsReport& GetLoadStaticsReport();

}  // namespace utl
