// One log file of the trace system: emptied when it is opened, then written record by record. A
// file it creates is readable and writable by its owner alone; an existing one keeps its mode.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "base/trace/TraceMessage.h"

namespace tv::tracesys {

// A file that cannot be opened stays failed and drops every record, silently. A write that fails
// later (a disk full for a moment) does not end the file: the failure is reported once on the
// program's warning log, the next record opens the file again for appending, and the first
// record written after the gap is preceded by a line that says how many records were lost.
class TraceLogFile {
 public:
  // Opens the file and empties it.
  void Open(const std::string& path);
  // Whether Open was called (whether or not the file could be opened).
  bool Opened() const { return mOpened; }
  // Writes the record line, then `trailer`, and flushes when `flush` is set.
  void Write(const TraceMessageRep& message, std::string_view trailer, bool flush);

 private:
  void NoteLost();

  std::ofstream mFile;
  std::string mPath;
  bool mOpened = false;
  bool mOpenFailed = true;
  std::uint64_t mLost = 0;  // records lost since the last one written
};

}  // namespace tv::tracesys
