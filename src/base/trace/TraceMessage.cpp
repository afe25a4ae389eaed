// The record line of the trace log files.
#include "base/trace/TraceMessage.h"

#include "base/trace/TraceLineText.h"

namespace tv::tracesys {

// Levels outside 1 to 3, including 0 and negatives, all map to UNKNOWN, so a record always has a
// level word.
const char* TraceLevelName(std::int32_t level) {
  switch (level) {
    case 1:
      return "ERROR";
    case 2:
      return "WARNING";
    case 3:
      return "INFO";
    default:
      return "UNKNOWN";
  }
}

void WriteTraceRecord(std::ostream& out, const TraceMessageRep& message) {
  out << message.mTime.FormatDateTime(true, 2) << ", " << TraceLevelName(message.mLevel) << ", ";
  WriteLineSafe(out, message.mGroupPath);
  out << ", ";
  // The separators and the record end are written raw; only the path and text need escaping.
  WriteLineSafe(out, message.mText);
  out << "\r\n";
}

}  // namespace tv::tracesys
