// The high-resolution timer and the free timing functions.
#include "kep/core/HighResTimer.h"

#include <atomic>
#include <chrono>

namespace {

// Ticks per second of the performance counter: 100 ns ticks, the common performance-counter rate.
constexpr std::int64_t kCounterFrequency = 10'000'000;

// The mark set by TickMark, in TickCount milliseconds; it is atomic so that any thread may set or
// read it, and relaxed order is enough because only this one value is shared.
std::atomic<std::uint32_t> gTickMark{0};

// Milliseconds of the monotonic clock, 32-bit and wrapping like the system tick count.
std::uint32_t TickCount() {
  // Cutting the milliseconds to 32 bits makes the count wrap about every 49.7 days (2^32 ms).
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

// Nanoseconds divided by 100 give 100 ns ticks, e.g. 1,234,567,890 ns becomes 12,345,678 ticks.
std::int64_t HighResTimer::Counter() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() /
         (1'000'000'000 / kCounterFrequency);
}

std::int64_t HighResTimer::Frequency() { return kCounterFrequency; }

// At 10,000,000 ticks per second the integer divisions give 10,000 ticks per millisecond, 10 per
// microsecond and 0 per nanosecond.
HighResTimer::HighResTimer()
    : mLapStart(0),
      mStart(0),
      mFrequency(Frequency()),
      mTicksPerMillisecond(static_cast<std::int32_t>(mFrequency / 1'000)),
      mTicksPerMicrosecond(static_cast<std::int32_t>(mFrequency / 1'000'000)),
      mTicksPerNanosecond(static_cast<std::int32_t>(mFrequency / 1'000'000'000)) {
  mStart = Counter();
  mLapStart = mStart;
}

std::int64_t HighResTimer::ElapsedMicroseconds() const { return (Counter() - mStart) / mTicksPerMicrosecond; }

// The microsecond result is scaled, so the resolution is 1000 ns, not the 100 ns tick.
std::int64_t HighResTimer::ElapsedNanoseconds() const { return ElapsedMicroseconds() * 1000; }

std::int32_t HighResTimer::LapTicks() {
  const std::int64_t now = Counter();
  // The low words are subtracted unsigned, so a wrap of the low word still gives the right count:
  // 0x00000005 - 0xFFFFFFFB = 10 ticks.
  const auto ticks =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(mLapStart));
  mLapStart = now;
  return ticks;
}

std::int32_t HighResTimer::Lap() { return LapTicks() / mTicksPerMicrosecond; }

std::int32_t HighResTimer::LapMilliseconds() { return LapTicks() / mTicksPerMillisecond; }

// The function-local static is built once on the first call, so that call answers about 0.
std::int64_t ProcessMicroseconds() {
  static const HighResTimer timer;
  return timer.ElapsedMicroseconds();
}

void TickMark() { gTickMark.store(TickCount(), std::memory_order_relaxed); }

// Unsigned subtraction survives a wrap: mark 0xFFFFFFF0 and now 0x10 give 32 ms.
std::uint32_t TicksSinceMark() { return TickCount() - gTickMark.load(std::memory_order_relaxed); }
