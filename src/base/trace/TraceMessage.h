// One trace record on its way through the filters to the outputs, and the record line of the
// log files.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "base/util/RefCount.h"
#include "base/util/TimeDate.h"

namespace tv::tracesys {

// Shared by every filter and output that receives it; an output that keeps it holds a
// utl::RefPtr. The group path is a copy, so a kept record stays valid while groups are
// registered.
struct TraceMessageRep : utl::RefCount {
  std::string mGroupPath;
  std::string mText;
  std::int32_t mGroupId = 0;
  std::int32_t mLevel = 0;
  std::uint32_t mElapsedMs = 0;
  TimeDate mTime;  // local time
};

// "ERROR" for 1, "WARNING" for 2, "INFO" for 3, "UNKNOWN" for any other level.
const char* TraceLevelName(std::int32_t level);

// Writes "time, LEVEL, path, text\r\n"; the time as "YYYY-MM-DD hh:mm:s.00". The record is one
// line whatever its path and text hold: both are written with the escapes of WriteLineSafe
// (TraceLineText.h), so a line break, a control character, a bidirectional format character or a
// byte that is not UTF-8 shows as "\n", "\x1B", "\u202E", "\xE9" and the like, and a backslash as
// "\\". The only "\r\n" is the one that ends the record.
void WriteTraceRecord(std::ostream& out, const TraceMessageRep& message);

}  // namespace tv::tracesys
