// A high-resolution timer over the monotonic performance counter, and the process's free timing
// functions.
#pragma once

#include <cstdint>

// Times intervals with the performance counter. The counter runs at 10 MHz (100 ns ticks), so
// laps stay valid for up to 2^31 ticks, about 214 seconds.
class HighResTimer {
 public:
  // Reads the counter frequency and starts both the timer and its first lap now.
  HighResTimer();

  // Microseconds since construction.
  std::int64_t ElapsedMicroseconds() const;
  // ElapsedMicroseconds() x 1000.
  std::int64_t ElapsedNanoseconds() const;
  // Microseconds since the lap started (computed on the low 32 bits of the counter, so only
  // laps below 2^31 ticks are meaningful); starts the next lap now.
  std::int32_t Lap();
  // The same in milliseconds.
  std::int32_t LapMilliseconds();

  // The counter and its frequency in ticks per second.
  static std::int64_t Counter();
  static std::int64_t Frequency();

 private:
  std::int32_t LapTicks();

  std::int64_t mLapStart;
  std::int64_t mStart;
  std::int64_t mFrequency;
  std::int32_t mTicksPerMillisecond;
  std::int32_t mTicksPerMicrosecond;
  std::int32_t mTicksPerNanosecond;  // 0 for counters below 1 GHz
};

// Microseconds since the first call in this process (thread-safe).
std::int64_t ProcessMicroseconds();

// Stores the system tick count (milliseconds) as the process's mark.
void TickMark();
// Milliseconds since the last TickMark, 32-bit and wrapping.
std::uint32_t TicksSinceMark();
