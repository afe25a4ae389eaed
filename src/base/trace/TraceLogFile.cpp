// Writing a trace log file through failed writes.
#include "base/trace/TraceLogFile.h"

#include <spdlog/spdlog.h>

#include "base/sys/Folders.h"

namespace tv::tracesys {

namespace {

// Creates the file when nothing has its name, readable and writable by its owner alone from its
// creation on: the stream would make it 0666 less the umask, open to every user of the machine
// for what the program logs. Whatever has the name already (a file, a link, a pipe) is not
// touched here; the stream then opens what is there.
void CreateOwnerOnly(const std::string& path) {
  int ignored = 0;
  sys::CreateOwnerOnlyFile(path, ignored);
}

}  // namespace

void TraceLogFile::Open(const std::string& path) {
  mOpened = true;
  mPath = path;
  CreateOwnerOnly(path);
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
    CreateOwnerOnly(mPath);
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
