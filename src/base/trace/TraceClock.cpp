// The trace system's clock: the start tick taken at load time and the record time stamp.
#include "base/trace/TraceClock.h"

#include <cstdio>
#include <ctime>

namespace tv::tracesys {

namespace {

std::uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Taken while the library is loaded, before main.
const std::uint32_t gStartTick = TickCount();

}  // namespace

std::uint32_t ElapsedMs() { return TickCount() - gStartTick; }

std::string FormatTraceTime(TraceTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm fields{};
  if (localtime_r(&seconds, &fields) == nullptr) return "0000-00-00 00:00:0.00";
  char text[64];
  // Whole seconds always have ".00" as their decimals; written as text so that the locale's
  // decimal separator cannot creep in.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%d.00", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text;
}

}  // namespace tv::tracesys
