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

// Writes "time, LEVEL, path, text\r\n"; the time as "YYYY-MM-DD hh:mm:s.00".
void WriteTraceRecord(std::ostream& out, const TraceMessageRep& message);

}  // namespace tv::tracesys
