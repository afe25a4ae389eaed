// The trace system: receives every trace record, passes it to the filters and outputs, writes
// the boot log and the application log, copies enabled records to the trace window, and keeps
// the group switches of "trace.ini".
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/sys/CriticalSection.h"
#include "base/sys/TraceGroupConfig.h"
#include "base/trace/ExtTraceWindowMessageLogger.h"
#include "base/trace/TraceFilter.h"
#include "base/trace/TraceGroups.h"
#include "base/trace/TraceLogFile.h"
#include "base/util/HandleLookup.h"

namespace utl::parse {
class IniOptions;
}

namespace tv::tracesys {

struct SkippedTraceIni;

// Handles of filters and outputs; 0 is never given out.
using TraceHandle = std::uint32_t;

class TraceSys {
 public:
  TraceSys();
  // Rewrites "trace.ini" when that has not been done yet (see Shutdown).
  ~TraceSys();
  TraceSys(const TraceSys&) = delete;
  TraceSys& operator=(const TraceSys&) = delete;

  int CreateFilter(TraceHandle& handle);
  int CreateAllPassFilter(TraceHandle& handle);
  // An output to the file `name` + ".txt" in the log folder, flushed after each record.
  void CreateFileOutput(const std::string& name, TraceHandle& handle);
  void CreateFunctionOutput(FunctionLoggerOutput::Callback callback, TraceHandle& handle);
  // An unknown filter or output handle is a reported precondition failure and changes nothing.
  void AddGroupToFilter(TraceHandle filter, std::uint32_t groupId);
  void AddOutputToFilter(TraceHandle filter, TraceHandle output);

  // Sets the group's own switch only; no other group's switch changes, so "trace.ini" keeps what
  // the user chose for them. After Init the effective switches of the group and its subtree are
  // recomputed from it and its ancestors: a group whose ancestor is off stays off.
  void EnableGroup(std::uint32_t groupId, bool on);
  std::uint32_t RegisterGroup(const std::string& path, bool defaultEnabled, const TraceFlag*& flag);
  std::uint32_t RegisterChildGroup(std::uint32_t parentId, const std::string& name, bool defaultEnabled,
                                   const TraceFlag*& flag);
  // A copy of the group's path ("GroupError" for an unknown id).
  std::string GroupPath(std::uint32_t groupId);

  // Takes the configuration, reads "trace.ini" and computes the effective switches. The file is
  // outside data: a malformed line, a line over 64 KiB, a path over the group tree's length or
  // depth limit and groups beyond 4096 new ones are skipped, and only the first 8 MiB are read;
  // each kind of skip is logged once. A file that cannot be read leaves the defaults.
  void Init(const TraceGroupConfig& config);
  // Records before Init are dropped.
  void Trace(std::uint32_t groupId, std::int32_t level, const char* text);

  // Rewrites "trace.ini" with every group's own switch (through a temporary file and a rename);
  // a file that cannot be written is reported on the program's warning log (spdlog). Runs once:
  // later calls, and calls before Init, do nothing. Records are still taken afterwards.
  void Shutdown();

  // company/application/ appended to `path`.
  std::string AppFolder(const std::string& path) const;
  // The log folder, created (owner-only) with its missing parents.
  std::string LogFolder() const;
  std::string LogFilePath(const std::string& name, const std::string& extension) const;
  std::string TraceIniPath() const;

  // The group tree, for tests and the trace window; use under no concurrent registration.
  const TraceGroups& Groups() const { return mGroups; }

 private:
  void ApplyGroupSwitches(const utl::parse::IniOptions& options, SkippedTraceIni& skipped);
  void Dispatch(TraceMessageRep& message);
  void WriteLogRecord(TraceLogFile& file, const char* name, const TraceMessageRep& message);

  HandleLookup<TraceFilter> mFilters;
  HandleLookup<TraceSink> mSinks;
  sys::CriticalSection mLock;
  TraceGroups mGroups;
  std::string mBaseFolder;
  std::string mAppName;
  std::string mCompanyName;
  bool mInitialised = false;
  bool mAppLog = false;
  bool mBootLog = false;
  bool mShutDown = false;

  std::uint32_t mBootLogGroup = TraceGroups::kInvalidGroupId;
  bool mBootLogRegistered = false;
  TraceLogFile mBootLogFile;
  TraceLogFile mAppLogFile;
  ExtTraceWindowMessageLogger mTraceWindow;
};

// The process-wide trace system, created on first use and destroyed at process exit, after
// spdlog's registry has been made, so that spdlog is still there when it is destroyed.
TraceSys& GetTraceSys();

}  // namespace tv::tracesys

// The facade: each forwards to the process-wide trace system.
int TraceSysCreateFilter(tv::tracesys::TraceHandle& handle);
int TraceSysCreateAllPassFilter(tv::tracesys::TraceHandle& handle);
void TraceSysCreateFileOutput(const std::string& name, tv::tracesys::TraceHandle& handle);
void TraceSysCreateFunctionOutput(tv::tracesys::FunctionLoggerOutput::Callback callback,
                                  tv::tracesys::TraceHandle& handle);
void TraceSysAddGroupToFilter(tv::tracesys::TraceHandle filter, std::uint32_t groupId);
void TraceSysAddOutputToFilter(tv::tracesys::TraceHandle filter, tv::tracesys::TraceHandle output);
void TraceSysEnableGroup(std::uint32_t groupId, bool on);
std::uint32_t TraceSysRegisterGroup(const std::string& path, bool defaultEnabled,
                                    const tv::tracesys::TraceFlag*& flag);
std::uint32_t TraceSysRegisterChildGroup(std::uint32_t parentId, const std::string& name, bool defaultEnabled,
                                         const tv::tracesys::TraceFlag*& flag);
std::string TraceSysGroupPath(std::uint32_t groupId);
void TraceSysInit(const TraceGroupConfig& config);
void TraceSysShutdown();
void TraceSysTrace(std::uint32_t groupId, std::int32_t level, const char* text);
std::uint32_t TraceSysElapsedMs();
