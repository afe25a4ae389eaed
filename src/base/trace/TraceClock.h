// Clock readings of the trace system: the record time and the milliseconds since the program
// was loaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tv::tracesys {

using TraceTime = std::chrono::system_clock::time_point;

// Milliseconds since the library was loaded, modulo 2^32.
std::uint32_t ElapsedMs();

// The local time of `time` as "YYYY-MM-DD hh:mm:s.00": whole seconds, not zero-filled, with
// two decimals (7.9 seconds show as 7.00).
std::string FormatTraceTime(TraceTime time);

}  // namespace tv::tracesys
