// The trace system: dispatch of records, the log files, "trace.ini" and the facade.
#include "base/trace/TraceSys.h"

#include <spdlog/spdlog.h>

#include <functional>
#include <mutex>

#include "base/sys/Folders.h"
#include "base/util/IniParser.h"
#include "base/util/LoadStatics.h"
#include "platform/Assert.h"

namespace tv::tracesys {

namespace {

const char kSection[] = "tracegroups";

std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// What is read of "trace.ini", which is outside data: a file of a few dozen lines needs none of
// these, and they keep a hostile file from costing more than a few megabytes and a moment.
constexpr std::size_t kMaxTraceIniBytes = 8u << 20;
constexpr std::size_t kMaxTraceIniLineLength = 64u << 10;
// Groups the file may add to those the program registers.
constexpr std::size_t kMaxTraceIniNewGroups = 4096;

}  // namespace

// What of "trace.ini" was skipped, kind by kind, so that each kind is logged once.
struct SkippedTraceIni {
  std::size_t malformedLines = 0;
  std::size_t firstMalformedLine = 0;
  std::size_t longLines = 0;
  std::size_t firstLongLine = 0;
  bool cut = false;
  std::size_t badPaths = 0;
  std::size_t overGroupLimit = 0;

  void Log(const std::string& file) const {
    if (malformedLines > 0) {
      spdlog::warn("{}: malformed lines ignored: {} (the first is line {})", file, malformedLines,
                   firstMalformedLine);
    }
    if (longLines > 0) {
      spdlog::warn("{}: lines longer than {} characters ignored: {} (the first is line {})", file,
                   kMaxTraceIniLineLength, longLines, firstLongLine);
    }
    if (cut) spdlog::warn("{}: only the first {} bytes were read", file, kMaxTraceIniBytes);
    if (badPaths > 0) {
      spdlog::warn("{}: group paths longer than {} characters or deeper than {} levels ignored: {}", file,
                   TraceGroups::kMaxPathLength, TraceGroups::kMaxPathDepth, badPaths);
    }
    if (overGroupLimit > 0) {
      spdlog::warn("{}: groups beyond the first {} new ones ignored: {}", file, kMaxTraceIniNewGroups,
                   overGroupLimit);
    }
  }
};

namespace {

// Reads INI lines like its base, but skips a malformed or overlong line (counting it) instead of
// stopping.
class TolerantIniReader : public utl::parse::IniOptionsReader {
 public:
  TolerantIniReader(utl::parse::IniOptions& options, SkippedTraceIni& skipped)
      : IniOptionsReader(options), mSkipped(skipped) {}

  void ProcessLine(const std::string& line) override {
    try {
      IniOptionsReader::ProcessLine(line);
    } catch (const utl::parse::XIniError&) {
      Count(mSkipped.malformedLines, mSkipped.firstMalformedLine);
    }
  }
  void OnLongLine() override { Count(mSkipped.longLines, mSkipped.firstLongLine); }
  void OnSizeLimit() override { mSkipped.cut = true; }

 private:
  void Count(std::size_t& count, std::size_t& first) const {
    if (count++ == 0) first = mLineNumber;
  }

  SkippedTraceIni& mSkipped;
};

}  // namespace

TraceSys::TraceSys() = default;

// Members go in reverse order: the group tree, then the sinks, then the filters, each table
// from its last slot to its first. The program's shut-down has normally written "trace.ini"
// already; this covers a process that ended without it.
TraceSys::~TraceSys() { Shutdown(); }

int TraceSys::CreateFilter(TraceHandle& handle) {
  std::lock_guard lock(mLock);
  handle = mFilters.Add(new TraceFilter);
  return 1;
}

int TraceSys::CreateAllPassFilter(TraceHandle& handle) {
  std::lock_guard lock(mLock);
  handle = mFilters.Add(new AllPassFilter);
  return 1;
}

void TraceSys::CreateFileOutput(const std::string& name, TraceHandle& handle) {
  std::lock_guard lock(mLock);
  handle = mSinks.Add(new FileLoggerOutput(LogFilePath(name, ".txt"), true));
}

void TraceSys::CreateFunctionOutput(FunctionLoggerOutput::Callback callback, TraceHandle& handle) {
  std::lock_guard lock(mLock);
  handle = mSinks.Add(new FunctionLoggerOutput(std::move(callback)));
}

void TraceSys::AddGroupToFilter(TraceHandle filter, std::uint32_t groupId) {
  std::lock_guard lock(mLock);
  TraceFilter* target = mFilters.Lookup(filter);
  if (!RW_ASSERT_MSG(target, "filter")) return;
  target->SetGroup(static_cast<std::int32_t>(groupId), true);
}

void TraceSys::AddOutputToFilter(TraceHandle filter, TraceHandle output) {
  std::lock_guard lock(mLock);
  TraceFilter* target = mFilters.Lookup(filter);
  if (!RW_ASSERT_MSG(target, "filter")) return;
  TraceSink* sink = mSinks.Lookup(output);
  if (!RW_ASSERT_MSG(sink, "outputer")) return;
  target->AddOutput(sink);
}

void TraceSys::EnableGroup(std::uint32_t groupId, bool on) {
  std::lock_guard lock(mLock);
  if (!RW_ASSERT(mGroups.IsValidGroupId(groupId))) return;
  mGroups.SetEnabled(groupId, on);
  // Before Init every group counts as on anyway; the first computation happens there. After it,
  // the group and its subtree follow the new switch within what their ancestors allow.
  if (mInitialised) mGroups.RecomputeSubtree(groupId);
}

std::uint32_t TraceSys::RegisterGroup(const std::string& path, bool defaultEnabled, const TraceFlag*& flag) {
  std::lock_guard lock(mLock);
  return mGroups.RegisterTraceGroup(path, flag, defaultEnabled);
}

std::uint32_t TraceSys::RegisterChildGroup(std::uint32_t parentId, const std::string& name,
                                           bool defaultEnabled, const TraceFlag*& flag) {
  std::lock_guard lock(mLock);
  return mGroups.RegisterChild(parentId, name, flag, defaultEnabled);
}

std::string TraceSys::GroupPath(std::uint32_t groupId) {
  std::lock_guard lock(mLock);
  return mGroups.PathCopy(groupId);
}

std::string TraceSys::AppFolder(const std::string& path) const {
  return path + mCompanyName + "/" + mAppName + "/";
}

std::string TraceSys::LogFolder() const {
  const std::string folder = mBaseFolder + AppFolder("") + "Logs/";
  sys::CreateDirectoryTree(folder);
  return folder;
}

std::string TraceSys::LogFilePath(const std::string& name, const std::string& extension) const {
  return LogFolder() + name + extension;
}

std::string TraceSys::TraceIniPath() const { return mBaseFolder + AppFolder("") + "trace.ini"; }

void TraceSys::Init(const TraceGroupConfig& config) {
  std::lock_guard lock(mLock);
  mAppName = config.appName;
  mCompanyName = config.companyName;
  // The default folder is looked up now rather than at load time, so that it follows the
  // environment the program runs in.
  mBaseFolder = config.baseFolder ? WithTrailingSlash(*config.baseFolder) : sys::GetAppDataFolder();
  mAppLog = config.appLogEnabled;
  mBootLog = config.bootLogEnabled;
  mInitialised = true;

  std::ifstream file(TraceIniPath(), std::ios::binary | std::ios::in);
  if (!file) {
    mGroups.RecomputeEffective();
    return;
  }
  utl::parse::IniOptions options;
  SkippedTraceIni skipped;
  TolerantIniReader reader(options, skipped);
  reader.Read(file, {kMaxTraceIniBytes, kMaxTraceIniLineLength});
  ApplyGroupSwitches(options, skipped);
  skipped.Log(TraceIniPath());
}

void TraceSys::ApplyGroupSwitches(const utl::parse::IniOptions& options, SkippedTraceIni& skipped) {
  const utl::parse::IniSection* switches = options.FindSection(kSection);
  if (!switches) return;
  const std::uint32_t registeredBefore = mGroups.Count();
  for (const auto& [path, value] : switches->Values()) {
    if (!TraceGroups::IsAcceptablePath(path)) {
      ++skipped.badPaths;
      continue;
    }
    std::uint32_t id = mGroups.Find(path);
    if (id == TraceGroups::kInvalidGroupId) {
      // A new path adds at most one group per component; keys come in ascending order, so the
      // first ones in that order are the ones kept.
      if (mGroups.Count() - registeredBefore + TraceGroups::PathDepth(path) > kMaxTraceIniNewGroups) {
        ++skipped.overGroupLimit;
        continue;
      }
      const TraceFlag* flag = nullptr;
      id = mGroups.RegisterTraceGroup(path, flag, false);
    }
    mGroups.SetEnabled(id, utl::parse::IsTrueText(value));
  }
  mGroups.RecomputeEffective();
}

void TraceSys::Dispatch(TraceMessageRep& message) {
  for (HandleLookup<TraceFilter>::Iterator it(mFilters); it.More();) {
    TraceFilter* filter = it.Next();
    if (filter->Accepts(message.mGroupId)) filter->Deliver(message);
  }
}

void TraceSys::WriteLogRecord(TraceLogFile& file, const char* name, const TraceMessageRep& message) {
  // The first record of the process empties the file left by an earlier run.
  if (!file.Opened()) file.Open(LogFilePath(name, ".txt"));
  file.Write(message, {}, true);
}

void TraceSys::Trace(std::uint32_t groupId, std::int32_t level, const char* text) {
  std::lock_guard lock(mLock);
  if (!mInitialised) return;
  const utl::RefPtr<TraceMessageRep> held(new TraceMessageRep);
  TraceMessageRep& message = *held;
  message.mGroupPath = mGroups.PathOf(groupId);
  message.mText = text ? text : "";
  message.mGroupId = static_cast<std::int32_t>(groupId);
  message.mLevel = level;
  message.mElapsedMs = TraceSysElapsedMs();
  message.mTime = TimeDate::Now();
  const bool ownSwitch = mGroups.IsEnabled(groupId);

  Dispatch(message);

  if (!mBootLogRegistered) {
    const TraceFlag* flag = nullptr;
    mBootLogGroup = mGroups.RegisterTraceGroup("bootlog", flag, true);
    mBootLogRegistered = true;
  }
  if (mBootLog && groupId == mBootLogGroup) {
    WriteLogRecord(mBootLogFile, "BootLog", message);
  }
  if (ownSwitch) {
    mTraceWindow.Output(message.mGroupPath, message.mText);
    if (mAppLog) WriteLogRecord(mAppLogFile, "AppLog", message);
  }
}

void TraceSys::Shutdown() {
  std::lock_guard lock(mLock);
  if (!mInitialised || mShutDown || mBaseFolder.empty()) return;
  mShutDown = true;
  utl::parse::IniOptions options;
  utl::parse::IniSection& switches = options.AddSection(kSection);
  std::vector<std::uint32_t> pending = mGroups.TopLevelGroups();
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    switches.SetBool(mGroups.PathOf(id), mGroups.IsEnabled(id));
    for (const std::uint32_t child : mGroups.Children(id)) pending.push_back(child);
  }
  // The folder exists when anything was logged; it is made here too, so that a run without
  // records still leaves a "trace.ini" to edit.
  sys::CreateDirectoryTree(mBaseFolder + AppFolder(""));
  std::string error;
  if (!options.WriteFile(TraceIniPath(), error, sys::NewFileMode::kOwnerOnly)) {
    spdlog::warn("{} could not be written: {}", TraceIniPath(), error);
  }
}

namespace {

// The trace system reports its own failures (a "trace.ini" that cannot be written, a log record
// that is lost) through spdlog, also from its destructor at process exit. Statics are destroyed
// in the reverse order of their construction, so spdlog's registry, and with it the default
// logger, is made first: it then goes after the trace system, never before it.
TraceSys& MakeTraceSys() {
  spdlog::default_logger_raw();
  static TraceSys traceSys;
  return traceSys;
}

}  // namespace

TraceSys& GetTraceSys() {
  static TraceSys& traceSys = MakeTraceSys();
  return traceSys;
}

}  // namespace tv::tracesys

using tv::tracesys::GetTraceSys;

int TraceSysCreateFilter(tv::tracesys::TraceHandle& handle) { return GetTraceSys().CreateFilter(handle); }
int TraceSysCreateAllPassFilter(tv::tracesys::TraceHandle& handle) {
  return GetTraceSys().CreateAllPassFilter(handle);
}
void TraceSysCreateFileOutput(const std::string& name, tv::tracesys::TraceHandle& handle) {
  GetTraceSys().CreateFileOutput(name, handle);
}
void TraceSysCreateFunctionOutput(tv::tracesys::FunctionLoggerOutput::Callback callback,
                                  tv::tracesys::TraceHandle& handle) {
  GetTraceSys().CreateFunctionOutput(std::move(callback), handle);
}
void TraceSysAddGroupToFilter(tv::tracesys::TraceHandle filter, std::uint32_t groupId) {
  GetTraceSys().AddGroupToFilter(filter, groupId);
}
void TraceSysAddOutputToFilter(tv::tracesys::TraceHandle filter, tv::tracesys::TraceHandle output) {
  GetTraceSys().AddOutputToFilter(filter, output);
}
void TraceSysEnableGroup(std::uint32_t groupId, bool on) { GetTraceSys().EnableGroup(groupId, on); }
std::uint32_t TraceSysRegisterGroup(const std::string& path, bool defaultEnabled,
                                    const tv::tracesys::TraceFlag*& flag) {
  return GetTraceSys().RegisterGroup(path, defaultEnabled, flag);
}
std::uint32_t TraceSysRegisterChildGroup(std::uint32_t parentId, const std::string& name, bool defaultEnabled,
                                         const tv::tracesys::TraceFlag*& flag) {
  return GetTraceSys().RegisterChildGroup(parentId, name, defaultEnabled, flag);
}
std::string TraceSysGroupPath(std::uint32_t groupId) { return GetTraceSys().GroupPath(groupId); }
void TraceSysInit(const TraceGroupConfig& config) { GetTraceSys().Init(config); }
void TraceSysShutdown() { GetTraceSys().Shutdown(); }
void TraceSysTrace(std::uint32_t groupId, std::int32_t level, const char* text) {
  GetTraceSys().Trace(groupId, level, text);
}
std::uint32_t TraceSysElapsedMs() { return sys::GetTickCount() - sys::ProcessStartTick(); }
