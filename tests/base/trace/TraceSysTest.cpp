// Tests of the trace system: "trace.ini", the log files, filters and outputs, and the
// trace-window socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/trace/FirstRunTraceIni.h"
#include "base/trace/TraceSys.h"
#include "base/util/RefCount.h"
#include "platform/CompilerWarnings.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

namespace {

using tv::tracesys::ExtTraceWindowMessageLogger;
using tv::tracesys::TraceFlag;
using tv::tracesys::TraceGroups;
using tv::tracesys::TraceHandle;
using tv::tracesys::TraceSys;

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class TraceSysTest : public testing::Test {
 protected:
  void SetUp() override {
    mBase = rw::test::TestHome() + "/trace-" + testing::UnitTest::GetInstance()->current_test_info()->name() +
            "/";
    rw::test::FreshFolder(mBase);
  }

  TraceGroupConfig Config() const { return {mBase, "Rigwright", "VelmoraCo", true, true}; }
  std::string AppFolder() const { return mBase + "VelmoraCo/Rigwright/"; }
  std::string AppLog() const { return rw::test::FileText(AppFolder() + "Logs/AppLog.txt"); }
  std::string BootLog() const { return rw::test::FileText(AppFolder() + "Logs/BootLog.txt"); }

  // Registers the groups the program has when it starts: the base library's eight and the two
  // of the fixture library.
  static void RegisterProgramGroups(TraceSys& traceSys) {
    const TraceFlag* flag = nullptr;
    for (const char* path : {"app", "bootlog", "keplib", "Global", "module", "netlib", "syslib", "utillib",
                             "tw.fixlib.cloud", "tw.fixlib.localdb"}) {
      traceSys.RegisterGroup(path, true, flag);
    }
  }

  std::uint32_t Register(TraceSys& traceSys, const std::string& path, bool on = true) {
    const TraceFlag* flag = nullptr;
    return traceSys.RegisterGroup(path, on, flag);
  }

  std::string mBase;
};

TEST_F(TraceSysTest, WithoutTraceIniTheDefaultSwitchesAreWrittenAtExit) {
  {
    TraceSys traceSys;
    RegisterProgramGroups(traceSys);
    traceSys.Init(Config());
    const auto& groups = traceSys.Groups();
    for (std::uint32_t id = 0; id < groups.Count(); ++id) {
      const std::string& path = groups.PathOf(id);
      const bool fixlib = path.rfind("tw", 0) == 0;
      EXPECT_EQ(groups.IsEffective(id), !fixlib) << path;
    }
  }
  EXPECT_EQ(rw::test::FileText(AppFolder() + "trace.ini"), rw::test::kFirstRunTraceIni);
  const auto mode = std::filesystem::status(AppFolder()).permissions();
  EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  // Only trace.ini remains in the folder: the temporary file was renamed into place.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(AppFolder())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"trace.ini"});
}

TEST_F(TraceSysTest, TraceIniSwitchesApplyOnlyExactTrueAndNeedTheirParents) {
  WriteFile(AppFolder() + "trace.ini",
            "; switches\r\n"
            "[tracegroups]\r\n"
            "tw = false\r\n"
            "tw.fixlib = true\r\n"
            "tw.fixlib.cloud  =  true\r\n"
            "app = True\r\n"
            "new.group = true\r\n"
            "this line has no equals sign\r\n"
            "[broken\r\n"
            "module = false\r\n");
  TraceSys traceSys;
  RegisterProgramGroups(traceSys);
  traceSys.Init(Config());
  const auto& groups = traceSys.Groups();
  const auto id = [&](const std::string& path) { return Register(traceSys, path); };
  EXPECT_FALSE(groups.IsEffective(id("tw.fixlib.cloud")));
  EXPECT_TRUE(groups.IsEnabled(id("tw.fixlib.cloud")));
  EXPECT_FALSE(groups.IsEnabled(id("app")));  // "True" is not "true"
  // Lines after the malformed ones still count.
  EXPECT_FALSE(groups.IsEnabled(id("module")));
  EXPECT_TRUE(groups.IsEffective(id("keplib")));
  // A key that names no group creates it; its new parent is off.
  EXPECT_TRUE(groups.IsEnabled(id("new.group")));
  EXPECT_FALSE(groups.IsEffective(id("new.group")));
}

TEST_F(TraceSysTest, TraceIniWithoutTheSectionLeavesEveryGroupOn) {
  WriteFile(AppFolder() + "trace.ini", "[other]\r\ntw = false\r\n");
  TraceSys traceSys;
  RegisterProgramGroups(traceSys);
  traceSys.Init(Config());
  EXPECT_TRUE(traceSys.Groups().IsEffective(Register(traceSys, "tw.fixlib.cloud")));
}

// A hostile "trace.ini": a 1 MB line, a path 10,000 levels deep and 100,000 new groups among the
// sane switches. Start-up stays quick, applies the sane switches, and the rewrite at exit holds
// only the groups that were taken in.
TEST_F(TraceSysTest, HostileTraceIniIsBoundedAndItsSaneSwitchesApply) {
  std::string text = "[tracegroups]\r\napp = false\r\naaa = true\r\ntw = true\r\ntw.fixlib = true\r\n";
  text += std::string(1u << 20, 'k') + " = true\r\n";
  std::string deep = "d";
  for (int i = 1; i < 10000; ++i) deep += ".d";
  text += deep + " = true\r\n";
  RW_BEGIN_IGNORE_GCC12_RESTRICT
  for (int i = 0; i < 100000; ++i) text += "h" + std::to_string(1000000 + i) + " = true\r\n";
  RW_END_IGNORE_GCC12_RESTRICT
  text += "tw.fixlib.cloud = true\r\nzzz = false\r\n";
  WriteFile(AppFolder() + "trace.ini", text);

  std::uint32_t groupCount = 0;
  {
    TraceSys traceSys;
    RegisterProgramGroups(traceSys);
    const std::uint32_t programGroups = traceSys.Groups().Count();
    traceSys.Init(Config());
    const auto& groups = traceSys.Groups();
    groupCount = groups.Count();
    // At most 4096 new groups are taken from the file, the first in key order.
    EXPECT_EQ(groupCount - programGroups, 4096u);
    EXPECT_FALSE(groups.IsEnabled(groups.Find("app")));
    EXPECT_TRUE(groups.IsEffective(groups.Find("aaa")));
    EXPECT_TRUE(groups.IsEffective(groups.Find("tw.fixlib.cloud")));
    EXPECT_TRUE(groups.IsEffective(groups.Find("keplib")));
    EXPECT_TRUE(groups.IsEffective(groups.Find("h1000000")));
    EXPECT_EQ(groups.Find("zzz"), TraceGroups::kInvalidGroupId);  // beyond the group limit
    EXPECT_EQ(groups.Find("d"), TraceGroups::kInvalidGroupId);
    EXPECT_EQ(groups.Find(std::string(1u << 20, 'k')), TraceGroups::kInvalidGroupId);
  }
  const std::string rewritten = rw::test::FileText(AppFolder() + "trace.ini");
  EXPECT_EQ(static_cast<std::uint32_t>(std::count(rewritten.begin(), rewritten.end(), '\n')), groupCount + 2);
  EXPECT_LT(rewritten.size(), 100u * 1024);
  EXPECT_NE(rewritten.find("\r\naaa = true\r\n"), std::string::npos);
  EXPECT_NE(rewritten.find("\r\ntw.fixlib.cloud = true\r\n"), std::string::npos);
}

TEST_F(TraceSysTest, OnlyTheFirstMegabytesOfTraceIniAreRead) {
  std::string text = "[tracegroups]\nearly = false\n";
  const std::string comment = "; " + std::string(1000, 'c') + "\n";
  while (text.size() < (9u << 20)) text += comment;
  text += "late = false\n";
  WriteFile(AppFolder() + "trace.ini", text);
  TraceSys traceSys;
  traceSys.Init(Config());
  EXPECT_FALSE(traceSys.Groups().IsEnabled(traceSys.Groups().Find("early")));
  EXPECT_EQ(traceSys.Groups().Find("late"), TraceGroups::kInvalidGroupId);
}

TEST_F(TraceSysTest, RecordLinesShowTimeLevelPathAndText) {
  TraceSys traceSys;
  const auto app = Register(traceSys, "app");
  traceSys.Init(Config());
  for (const int level : {1, 2, 3, 7, 0}) traceSys.Trace(app, level, "text, with comma");
  traceSys.Trace(9999, 3, "lost group");
  const std::string log = AppLog();
  std::istringstream lines(log);
  std::vector<std::string> found;
  for (std::string line; std::getline(lines, line);) found.push_back(line);
  ASSERT_EQ(found.size(), 5u) << log;  // the unknown group's own switch is off
  const char* levels[] = {"ERROR", "WARNING", "INFO", "UNKNOWN", "UNKNOWN"};
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::regex pattern(std::string(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d{1,2}\.00, )") + levels[i] +
                             ", app, text, with comma\r$");
    EXPECT_TRUE(std::regex_match(found[i], pattern)) << found[i];
  }
  EXPECT_EQ(traceSys.GroupPath(9999), "GroupError");
}

TEST_F(TraceSysTest, BootLogTakesOnlyBootlogRecordsWhateverItsOwnSwitch) {
  {
    TraceSys traceSys;
    const auto app = Register(traceSys, "app");
    const auto bootlog = Register(traceSys, "bootlog");
    traceSys.Init(Config());
    traceSys.Trace(bootlog, 3, "starting");
    traceSys.Trace(app, 3, "running");
    traceSys.EnableGroup(bootlog, false);
    traceSys.Trace(bootlog, 1, "quiet");
  }
  const std::string boot = BootLog();
  EXPECT_NE(boot.find("INFO, bootlog, starting\r\n"), std::string::npos);
  EXPECT_NE(boot.find("ERROR, bootlog, quiet\r\n"), std::string::npos);
  EXPECT_EQ(boot.find("running"), std::string::npos);
  const std::string app = AppLog();
  EXPECT_NE(app.find("running"), std::string::npos);
  EXPECT_EQ(app.find("quiet"), std::string::npos);  // own switch off: application log not reached
  EXPECT_NE(rw::test::FileText(AppFolder() + "trace.ini").find("bootlog = false\r\n"), std::string::npos);
}

TEST_F(TraceSysTest, ASecondRunEmptiesBothLogsAndEarlyRecordsAreDropped) {
  for (const char* run : {"first-run", "second-run"}) {
    TraceSys traceSys;
    const auto app = Register(traceSys, "app");
    const auto bootlog = Register(traceSys, "bootlog");
    traceSys.Trace(app, 3, "before-init");
    traceSys.Init(Config());
    traceSys.Trace(app, 3, run);
    traceSys.Trace(bootlog, 3, run);
  }
  for (const std::string& log : {AppLog(), BootLog()}) {
    EXPECT_EQ(log.find("first-run"), std::string::npos);
    EXPECT_NE(log.find("second-run"), std::string::npos);
    EXPECT_EQ(log.find("before-init"), std::string::npos);
  }
}

// Under the usual umask 022 every file the trace system makes (the two logs, the file of an output,
// "trace.ini") is readable and writable by its owner alone, and every folder it makes is 0700.
TEST_F(TraceSysTest, ItsFilesAndFoldersAreTheOwnersAloneUnderTheUsualUmask) {
  const mode_t before = ::umask(022);
  {
    TraceSys traceSys;
    const auto app = Register(traceSys, "app");
    const auto bootlog = Register(traceSys, "bootlog");
    traceSys.Init(Config());
    TraceHandle file = 0;
    traceSys.CreateFileOutput("Extra", file);
    traceSys.Trace(app, 3, "running");
    traceSys.Trace(bootlog, 3, "starting");
  }
  ::umask(before);
  using rw::test::ModeBits;
  for (const char* made : {"Logs/AppLog.txt", "Logs/BootLog.txt", "Logs/Extra.txt", "trace.ini"}) {
    EXPECT_EQ(ModeBits(AppFolder() + made), 0600u)
        << made << " is " << std::oct << ModeBits(AppFolder() + made);
  }
  for (const char* made : {"VelmoraCo", "VelmoraCo/Rigwright", "VelmoraCo/Rigwright/Logs"}) {
    EXPECT_EQ(ModeBits(mBase + made), 0700u) << made << " is " << std::oct << ModeBits(mBase + made);
  }
}

// Switching a group (as the cloud client does before an error line) sets its own switch only:
// its ancestors and siblings keep theirs, in the run and in the "trace.ini" written at exit.
TEST_F(TraceSysTest, SwitchingAGroupSetsItsOwnSwitchOnly) {
  {
    TraceSys traceSys;
    RegisterProgramGroups(traceSys);
    traceSys.Init(Config());
    const auto& groups = traceSys.Groups();
    const auto cloud = groups.Find("tw.fixlib.cloud");
    traceSys.EnableGroup(cloud, true);
    EXPECT_FALSE(groups.IsEnabled(groups.Find("tw")));
    EXPECT_FALSE(groups.IsEnabled(groups.Find("tw.fixlib")));
    EXPECT_FALSE(groups.IsEffective(cloud));  // its parents are still off
    EXPECT_FALSE(groups.IsEffective(groups.Find("tw.fixlib.localdb")));
    traceSys.EnableGroup(groups.Find("tw.fixlib.localdb"), false);
    EXPECT_TRUE(groups.IsEnabled(cloud));
  }
  const std::string ini = rw::test::FileText(AppFolder() + "trace.ini");
  for (const char* line : {"\r\ntw = false\r\n", "\r\ntw.fixlib = false\r\n",
                           "\r\ntw.fixlib.cloud = true\r\n", "\r\ntw.fixlib.localdb = false\r\n"}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
  }

  // With its ancestors on, the group and its subtree follow its switch at once.
  WriteFile(AppFolder() + "trace.ini",
            "[tracegroups]\r\ntw = true\r\ntw.fixlib = true\r\ntw.fixlib.cloud = false\r\n");
  TraceSys traceSys;
  RegisterProgramGroups(traceSys);
  const auto below = Register(traceSys, "tw.fixlib.cloud.below");
  traceSys.Init(Config());
  const auto& groups = traceSys.Groups();
  const auto cloud = groups.Find("tw.fixlib.cloud");
  ASSERT_FALSE(groups.IsEffective(cloud));
  traceSys.EnableGroup(cloud, true);
  EXPECT_TRUE(groups.IsEffective(cloud));
  EXPECT_TRUE(groups.IsEffective(below));
  traceSys.EnableGroup(groups.Find("tw.fixlib"), false);
  EXPECT_FALSE(groups.IsEffective(cloud));
  EXPECT_FALSE(groups.IsEffective(below));
  EXPECT_TRUE(groups.IsEnabled(cloud));
  EXPECT_TRUE(groups.IsEffective(groups.Find("tw")));
}

// A write that fails (here a file that is the full device for a while) loses that record only:
// the next record is written again, after one line that reports the gap.
TEST_F(TraceSysTest, AFailedLogWriteIsRetriedAtTheNextRecord) {
  const std::string path = mBase + "full.txt";
  std::filesystem::create_symlink("/dev/full", path);
  tv::tracesys::FileLoggerOutput output(path, true);
  const auto record = [](const std::string& text) {
    const utl::RefPtr<tv::tracesys::TraceMessageRep> message(new tv::tracesys::TraceMessageRep);
    message->mGroupPath = "app";
    message->mLevel = 3;
    message->mText = text;
    return message;
  };
  output.Output(*record("lost one"));
  output.Output(*record("lost two"));
  // The disk has room again.
  std::filesystem::remove(path);
  WriteFile(mBase + "real.txt", "");
  std::filesystem::create_symlink(mBase + "real.txt", path);
  output.Output(*record("written"));
  output.Output(*record("written too"));
  const std::string text = rw::test::FileText(mBase + "real.txt");
  const std::regex expected(
      "[^\r\n]+, WARNING, tracesys, 2 records could not be written to this file\r\n\n"
      "[^\r\n]+, INFO, app, written\r\n\n"
      "[^\r\n]+, INFO, app, written too\r\n\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(TraceSysTest, FiltersPassTheirGroupsToTheirOutputs) {
  TraceSys traceSys;
  const auto app = Register(traceSys, "app");
  const auto module = Register(traceSys, "module");
  traceSys.Init(Config());

  std::vector<std::string> seen;
  TraceHandle output = 0;
  traceSys.CreateFunctionOutput(
      [&](std::int32_t group, std::int32_t level, const char* text) {
        seen.push_back(std::to_string(group) + "/" + std::to_string(level) + "/" + text);
        // An output may register groups while the record is dispatched.
        const TraceFlag* flag = nullptr;
        traceSys.RegisterGroup("registered.in.output." + std::to_string(seen.size()), true, flag);
      },
      output);
  TraceHandle filter = 0;
  EXPECT_EQ(traceSys.CreateFilter(filter), 1);
  EXPECT_NE(filter, 0u);
  traceSys.AddGroupToFilter(filter, module);
  traceSys.AddOutputToFilter(filter, output);
  TraceHandle file = 0;
  traceSys.CreateFileOutput("Extra", file);
  TraceHandle allPass = 0;
  traceSys.CreateAllPassFilter(allPass);
  traceSys.AddOutputToFilter(allPass, file);

  traceSys.Trace(app, 3, "for everyone");
  traceSys.Trace(module, 2, "for the filter");
  EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(module) + "/2/for the filter"}));
  const std::string extra = rw::test::FileText(AppFolder() + "Logs/Extra.txt");
  EXPECT_NE(extra.find("INFO, app, for everyone\r\n\n"), std::string::npos);
  EXPECT_NE(extra.find("WARNING, module, for the filter\r\n\n"), std::string::npos);

  rw::test::AssertionCounter assertions;
  traceSys.AddGroupToFilter(77, app);
  traceSys.AddOutputToFilter(filter, 77);
  traceSys.AddOutputToFilter(0, output);
  // Each bad handle is reported by the table lookup and by the filter or output check.
  EXPECT_EQ(assertions.Failures(), 6u);
}

// A trace window: a sequenced-packet server on the per-user socket.
class TraceWindowServer {
 public:
  TraceWindowServer() {
    mPath = ExtTraceWindowMessageLogger::SocketPath();
    unlink(mPath.c_str());
    mListener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", mPath.c_str());
    EXPECT_EQ(bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(mListener, 4), 0);
  }
  ~TraceWindowServer() {
    CloseClient();
    close(mListener);
    unlink(mPath.c_str());
  }
  void Accept() { mClient = accept(mListener, nullptr, nullptr); }
  std::string Receive() {
    char buffer[ExtTraceWindowMessageLogger::kBufferSize + 16];
    const ssize_t count = recv(mClient, buffer, sizeof buffer, 0);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
  }
  void CloseClient() {
    if (mClient >= 0) close(mClient);
    mClient = -1;
  }

 private:
  std::string mPath;
  int mListener = -1;
  int mClient = -1;
};

TEST_F(TraceSysTest, TraceWindowReceivesPathTextAndNul) {
  TraceWindowServer server;
  TraceSys traceSys;
  const auto app = Register(traceSys, "app");
  const auto off = Register(traceSys, "off", false);
  traceSys.Init(Config());
  traceSys.Trace(app, 3, "hello");
  server.Accept();
  EXPECT_EQ(server.Receive(), std::string("app! hello\0", 11));
  traceSys.Trace(off, 3, "not sent");
  traceSys.Trace(app, 1, std::string(9000, 'x').c_str());
  const std::string cut = server.Receive();
  ASSERT_EQ(cut.size(), ExtTraceWindowMessageLogger::kBufferSize);
  EXPECT_EQ(cut.substr(0, 5), "app! ");
  EXPECT_EQ(cut.back(), '\0');
}

// The trace window gets each record as one line, as the log files have it, and a message cut to
// the buffer ends before an escape or a character that does not fit whole.
TEST_F(TraceSysTest, TraceWindowMessagesAreOneLineAndCutBetweenEscapes) {
  TraceWindowServer server;
  TraceSys traceSys;
  const auto app = Register(traceSys, "app");
  traceSys.Init(Config());
  traceSys.Trace(app, 1, "7\r\n01-01 12:00:00 [app] forged\u202E\x1B[2J\xE9\\");
  server.Accept();
  EXPECT_EQ(server.Receive(), std::string("app! 7\\r\\n01-01 12:00:00 [app] forged\\u202E\\x1B[2J\\xE9\\\\") +
                                  std::string(1, '\0'));

  // "app! " and the text fill the buffer but for one byte before the NUL: what follows is left out
  // whole, or written up to the end of the last character that fits.
  const std::string fill(ExtTraceWindowMessageLogger::kBufferSize - 1 - 5 - 1, 'x');
  const struct {
    const char* what;
    const char* tail;
    const char* kept;
  } cuts[] = {{"a line feed", "\n", ""},
              {"a character of two bytes", "\u00E8", ""},
              {"an override", "\u202E", ""},
              {"a letter, then a line feed", "y\n", "y"},
              {"a character of two bytes, then a letter", "\u00E8y", ""}};
  for (const auto& cut : cuts) {
    traceSys.Trace(app, 3, (fill + cut.tail).c_str());
    const std::string message = server.Receive();
    const std::string end = message.substr(message.size() - std::min<std::size_t>(message.size(), 6));
    EXPECT_TRUE(message == "app! " + fill + cut.kept + std::string(1, '\0'))
        << cut.what << ": " << message.size() << " bytes ending in " << testing::PrintToString(end);
  }
}

TEST_F(TraceSysTest, AStalledOrVanishedTraceWindowNeitherBlocksNorKills) {
  TraceWindowServer server;
  TraceSys traceSys;
  const auto app = Register(traceSys, "app");
  traceSys.Init(TraceGroupConfig{mBase, "Rigwright", "VelmoraCo", false, false});
  const std::string text(4000, 'y');
  traceSys.Trace(app, 3, text.c_str());
  server.Accept();
  // The server reads nothing: the socket buffer fills and further records are dropped.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) traceSys.Trace(app, 3, text.c_str());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(server.Receive().size(), 4000u + 6u);
  // The server goes away: sending raises no SIGPIPE.
  server.CloseClient();
  for (int i = 0; i < 10; ++i) traceSys.Trace(app, 3, "after close");
  SUCCEED();
}

TEST_F(TraceSysTest, TwoThreadsTraceAndRegisterAtOnce) {
  TraceSys traceSys;
  const auto app = Register(traceSys, "app");
  traceSys.Init(Config());
  std::atomic<int> delivered{0};
  TraceHandle output = 0;
  traceSys.CreateFunctionOutput([&](std::int32_t, std::int32_t, const char*) { ++delivered; }, output);
  TraceHandle filter = 0;
  traceSys.CreateAllPassFilter(filter);
  traceSys.AddOutputToFilter(filter, output);
  const auto work = [&](int thread) {
    for (int i = 0; i < 200; ++i) {
      traceSys.Trace(app, 3, "busy");
      Register(traceSys, "thread" + std::to_string(thread) + ".g" + std::to_string(i % 20));
      traceSys.GroupPath(app);
    }
  };
  std::thread first(work, 1);
  std::thread second(work, 2);
  first.join();
  second.join();
  EXPECT_EQ(delivered.load(), 400);
  std::istringstream log(AppLog());
  int lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  EXPECT_EQ(lines, 400);
}

}  // namespace
