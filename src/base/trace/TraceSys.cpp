// The trace system: dispatch of records, the log files, "trace.ini" and the facade.
#include "base/trace/TraceSys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "base/trace/TraceClock.h"
#include "base/trace/TraceIni.h"
#include "platform/Assert.h"

namespace tv::tracesys {

namespace {

const char kSection[] = "tracegroups";

std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Creates the folder and its missing parents, each readable by the owner only. Failures show
// later, when the files in it cannot be opened.
void CreatePrivateDirectoryTree(const std::string& path) {
  for (std::size_t end = path.find('/', 1); end != std::string::npos;
       end = path.find('/', end + 1)) {
    mkdir(path.substr(0, end).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

// Writes the text to `path` through a temporary file in the same folder and a rename, so that
// an interrupted write never leaves a truncated file. Returns false on failure.
bool ReplaceFile(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  const int handle = mkstemp(temporary.data());
  if (handle < 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(handle, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  const bool ok = written == text.size() && fsync(handle) == 0;
  if (close(handle) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string DefaultTraceBaseFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && dataHome[0] == '/') return WithTrailingSlash(dataHome);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return WithTrailingSlash(home) + ".local/share/";
  return {};
}

TraceSys::TraceSys() = default;

// Members go in reverse order: the group tree, then the sinks, then the filters, each table
// from its last slot to its first.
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
  if (!on) return;
  std::uint32_t top = groupId;
  for (std::uint32_t id = mGroups.Parent(groupId); id != TraceGroups::kInvalidGroupId;
       id = mGroups.Parent(id)) {
    mGroups.SetEnabled(id, true);
    top = id;
  }
  // Before Init every group counts as on anyway; the first computation happens there.
  if (mInitialised) mGroups.Propagate({top}, true);
}

std::uint32_t TraceSys::RegisterGroup(const std::string& path, bool defaultEnabled,
                                      const TraceFlag*& flag) {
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
  CreatePrivateDirectoryTree(folder);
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
  mBaseFolder = config.baseFolder ? WithTrailingSlash(*config.baseFolder) : DefaultTraceBaseFolder();
  mAppLog = config.appLogEnabled;
  mBootLog = config.bootLogEnabled;
  mInitialised = true;

  std::ifstream file(TraceIniPath(), std::ios::binary | std::ios::in);
  if (!file) {
    mGroups.RecomputeEffective();
    return;
  }
  const auto switches = ReadIniSection(file, kSection, [&](std::size_t lineNumber) {
    spdlog::warn("{}: line {} is malformed and was ignored", TraceIniPath(), lineNumber);
  });
  if (!switches) return;
  for (const auto& [path, value] : *switches) {
    const TraceFlag* flag = nullptr;
    const std::uint32_t id = mGroups.RegisterTraceGroup(path, flag, false);
    mGroups.SetEnabled(id, value == "true");
  }
  mGroups.RecomputeEffective();
}

void TraceSys::Dispatch(TraceMessageRep& message) {
  for (HandleLookup<TraceFilter>::Iterator it(mFilters); it.More();) {
    TraceFilter* filter = it.Next();
    if (filter->Accepts(message.mGroupId)) filter->Deliver(message);
  }
}

void TraceSys::WriteLogRecord(std::ofstream& file, bool& opened, const char* name,
                              const TraceMessageRep& message) {
  if (!opened) {
    // The first record of the process empties the file left by an earlier run.
    opened = true;
    file.open(LogFilePath(name, ".txt"), std::ios::binary | std::ios::out | std::ios::trunc);
  }
  if (!file) return;
  WriteTraceRecord(file, message);
  file.flush();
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
  message.mElapsedMs = ElapsedMs();
  message.mTime = std::chrono::system_clock::now();
  const bool ownSwitch = mGroups.IsEnabled(groupId);

  Dispatch(message);

  if (!mBootLogRegistered) {
    const TraceFlag* flag = nullptr;
    mBootLogGroup = mGroups.RegisterTraceGroup("bootlog", flag, true);
    mBootLogRegistered = true;
  }
  if (mBootLog && groupId == mBootLogGroup) {
    WriteLogRecord(mBootLogFile, mBootLogOpened, "BootLog", message);
  }
  if (ownSwitch) {
    mTraceWindow.Output(message.mGroupPath, message.mText);
    if (mAppLog) WriteLogRecord(mAppLogFile, mAppLogOpened, "AppLog", message);
  }
}

void TraceSys::Shutdown() {
  std::lock_guard lock(mLock);
  if (!mInitialised || mShutDown || mBaseFolder.empty()) return;
  mShutDown = true;
  std::map<std::string, std::string> switches;
  std::vector<std::uint32_t> pending = mGroups.TopLevelGroups();
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    switches[mGroups.PathOf(id)] = mGroups.IsEnabled(id) ? "true" : "false";
    for (const std::uint32_t child : mGroups.Children(id)) pending.push_back(child);
  }
  std::ostringstream text;
  WriteIniSection(text, kSection, switches);
  CreatePrivateDirectoryTree(mBaseFolder + AppFolder(""));
  if (!ReplaceFile(TraceIniPath(), text.str())) {
    spdlog::warn("{} could not be written", TraceIniPath());
  }
}

TraceSys& GetTraceSys() {
  static TraceSys traceSys;
  return traceSys;
}

}  // namespace tv::tracesys

using tv::tracesys::GetTraceSys;

int TraceSysCreateFilter(tv::tracesys::TraceHandle& handle) {
  return GetTraceSys().CreateFilter(handle);
}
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
std::uint32_t TraceSysRegisterChildGroup(std::uint32_t parentId, const std::string& name,
                                         bool defaultEnabled, const tv::tracesys::TraceFlag*& flag) {
  return GetTraceSys().RegisterChildGroup(parentId, name, defaultEnabled, flag);
}
std::string TraceSysGroupPath(std::uint32_t groupId) { return GetTraceSys().GroupPath(groupId); }
void TraceSysInit(const TraceGroupConfig& config) { GetTraceSys().Init(config); }
void TraceSysTrace(std::uint32_t groupId, std::int32_t level, const char* text) {
  GetTraceSys().Trace(groupId, level, text);
}
std::uint32_t TraceSysElapsedMs() { return tv::tracesys::ElapsedMs(); }
