// Writing a trace log file through failed writes.
#include "base/trace/TraceLogFile.h"

#include <spdlog/spdlog.h>

namespace tv::tracesys {

void TraceLogFile::Open(const std::string& path) {
  mOpened = true;
  mPath = path;
  mFile.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  mOpenFailed = !mFile.is_open();
}

void TraceLogFile::NoteLost() {
  if (mLost++ == 0) {
    spdlog::warn("{}: a trace record could not be written; records are dropped until writing works again",
                 mPath);
  }
  // Closing drops the stream's error and what it still buffers; the next record opens it afresh.
  mFile.close();
  mFile.clear();
}

void TraceLogFile::Write(const TraceMessageRep& message, std::string_view trailer, bool flush) {
  if (mOpenFailed) return;
  if (!mFile.is_open()) {
    mFile.open(mPath, std::ios::binary | std::ios::out | std::ios::app);
    if (!mFile.is_open()) {
      NoteLost();
      return;
    }
  }
  if (mLost > 0) {
    TraceMessageRep gap;
    gap.mTime = message.mTime;
    gap.mLevel = 2;
    gap.mGroupPath = "tracesys";
    gap.mText = std::to_string(mLost) + (mLost == 1 ? " record" : " records") +
                " could not be written to this file";
    WriteTraceRecord(mFile, gap);
    mFile << trailer;
  }
  WriteTraceRecord(mFile, message);
  mFile << trailer;
  if (flush) mFile.flush();
  if (!mFile) {
    NoteLost();
    return;
  }
  mLost = 0;
}

}  // namespace tv::tracesys
