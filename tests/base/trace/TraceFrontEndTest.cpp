// Tests of the trace front end: groups, their buffer, TracePrintf and the start-up calls.
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/sys/Trace.h"
#include "base/trace/FirstRunTraceIni.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

// Stand-ins for the fixture library's groups, so that this process has all the program's groups.
TraceGroup gTestCloud("tw.fixlib.cloud", 1);
TraceGroup gTestLocalDb("tw.fixlib.localdb", 1);

namespace {

struct Record {
  std::uint32_t group;
  unsigned level;
  std::string text;
};

// Takes the records of the groups it is attached to.
class RecordingLogger : public sys::trace::TraceLogger {
 public:
  void TraceEx(TraceGroup& group, unsigned level, const char* text, std::int32_t) override {
    Trace(group, level, text);
  }
  void Trace(TraceGroup& group, unsigned level, const char* text) override {
    std::lock_guard lock(mMutex);
    mRecords.push_back({group.Id(), level, text});
  }
  std::vector<Record> Records() {
    std::lock_guard lock(mMutex);
    return mRecords;
  }

 private:
  std::mutex mMutex;
  std::vector<Record> mRecords;
};

// Attaches a RecordingLogger to a group for the life of the object.
class Watch {
 public:
  explicit Watch(TraceGroup& group) : mGroup(group) { group.SetLogger(&logger); }
  ~Watch() { mGroup.SetLogger(sys::trace::GetTraceLogger()); }
  RecordingLogger logger;

 private:
  TraceGroup& mGroup;
};

void Record3(TraceGroup& group, const std::string& text) {
  if (!group.IsEnabled()) return;
  std::lock_guard lock(group);
  group.Stream() << text << '\0';
  group.Flush(3);
}

// The program's start-up calls, with the trace files under `base` and the application log on.
void StartTracing(const std::string& base) {
  SetTraceAppName("Rigwright");
  SetTraceCompanyName("VelmoraCo");
  SetTraceBaseFolder(base);
  SetTraceAppLogEnabled(true);
  InitTraceSystem();
}

TEST(TraceFrontEndTest, PredefinedGroupsRegisteredAtLoad) {
  const auto& groups = tv::tracesys::GetTraceSys().Groups();
  for (TraceGroup* group : {&gTraceApp, &gTraceBootLog, &gTraceKepLib, &gTraceGlobal, &gTraceModule,
                            &gTraceNetLib, &gTraceSysLib, &gTraceUtilLib}) {
    EXPECT_EQ(groups.PathOf(group->Id()), group->Name());
    EXPECT_TRUE(group->IsEnabled());  // every group counts as on until the start-up reading
  }
  EXPECT_EQ(gTraceApp.Name(), "app");
  EXPECT_EQ(gTraceBootLog.Name(), "bootlog");
}

TEST(TraceFrontEndTest, LongTextIsCutTo4095Characters) {
  TraceGroup group("test.long", 1);
  Watch watch(group);
  Record3(group, std::string(5000, 'a'));
  Record3(group, "short");  // the next Stream starts afresh
  const auto records = watch.logger.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, std::string(4095, 'a'));
  EXPECT_EQ(records[0].level, 3u);
  EXPECT_EQ(records[1].text, "short");

  // Text written without its NUL still ends where writing stopped.
  group.Stream() << "ab";
  group.Flush(2);
  EXPECT_EQ(watch.logger.Records().back().text, "ab");
}

TEST(TraceFrontEndTest, ChildGroupRegistersOnFirstUse) {
  TraceGroup parent("test.parent", 1);
  const std::string kid = rw::test::NewName("kid");
  TraceGroup child(parent, kid, 1);
  const auto& groups = tv::tracesys::GetTraceSys().Groups();
  const auto before = groups.Count();
  EXPECT_TRUE(child.IsEnabled());
  EXPECT_EQ(groups.Count(), before + 1);
  EXPECT_EQ(TraceSysGroupPath(child.Id()), "test.parent." + kid);
}

TEST(TraceFrontEndTest, SameNameSharesIdAndSwitch) {
  TraceGroup first("test.same", 1);
  TraceGroup second("test.same", 0);
  EXPECT_EQ(first.Id(), second.Id());
  TraceGroup unnamed;
  EXPECT_EQ(TraceSysGroupPath(unnamed.Id()), "Unmaned-Group");
  unnamed.Rename("test.renamed");
  EXPECT_EQ(TraceSysGroupPath(unnamed.Id()), "test.renamed");
}

TEST(TraceFrontEndTest, TypeNamesLoseALeadingClassOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"class Foo", "Foo"}, {"Foo", "Foo"}, {"my class Foo", "my class Foo"}, {"class ", ""}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(TraceGroupNameFromType(in), out) << in;
}

TEST(TraceFrontEndTest, TracePrintfFormatsIntoGlobal) {
  Watch watch(gTraceGlobal);
  TracePrintf("%s=%d", "answer", 42);
  TracePrintf("%s", std::string(6000, 'z').c_str());
  const auto records = watch.logger.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "answer=42");
  EXPECT_EQ(records[0].group, gTraceGlobal.Id());
  EXPECT_EQ(records[1].text, std::string(4095, 'z'));

  rw::test::AssertionCounter assertions;
  const char* volatile noFormat = nullptr;
  TracePrintf(noFormat);
  EXPECT_EQ(assertions.Failures(), 1u);
  EXPECT_EQ(watch.logger.Records().size(), 2u);
}

TEST(TraceFrontEndTest, TwoThreadsRecordThroughOneGroup) {
  TraceGroup group("test.threads", 1);
  Watch watch(group);
  const auto work = [&](char mark) {
    for (int i = 0; i < 500; ++i) Record3(group, std::string(10, mark));
  };
  std::thread first(work, 'a');
  std::thread second(work, 'b');
  first.join();
  second.join();
  const auto records = watch.logger.Records();
  ASSERT_EQ(records.size(), 1000u);
  for (const Record& record : records) {
    EXPECT_TRUE(record.text == std::string(10, 'a') || record.text == std::string(10, 'b'));
  }
}

// The program's start-up, run in a child process so that the process-wide trace system can be
// initialised and shut down at exit.
TEST(TraceStartupDeathTest, StartUpRecordsAndRewritesTraceIniAtExit) {
  const std::string base = rw::test::TestHome() + "/startup/";
  const std::string app = base + "VelmoraCo/Rigwright/";
  std::filesystem::create_directories(app);
  std::ofstream(app + "trace.ini", std::ios::binary) << "[tracegroups]\r\nGlobal = false\r\n";

  EXPECT_EXIT(
      {
        SetTraceAppName("Rigwright");
        SetTraceCompanyName("VelmoraCo");
        SetTraceBaseFolder(base);
        SetTraceAppLogEnabled(true);
        SetTraceBootLogEnabled(true);
        InitTraceSystem();
        bool formatted = false;
        if (gTraceGlobal.IsEnabled()) formatted = true;
        TracePrintf("%s", "global is off");
        Record3(gTraceApp, "app record");
        Record3(gTraceBootLog, "boot record");
        Record3(gTestCloud, "cloud record");  // its parents are off
        gTestCloud.Enable(true);              // its own switch, which is on already
        Record3(gTestCloud, "cloud after enable");
        RW_ASSERT(1 + 1 == 3);
        std::exit(formatted ? 3 : 0);
      },
      testing::ExitedWithCode(0), "");

  const std::string appLog = rw::test::FileText(app + "Logs/AppLog.txt");
  EXPECT_NE(appLog.find(", INFO, app, app record\r\n"), std::string::npos) << appLog;
  EXPECT_EQ(appLog.find("tw.fixlib"), std::string::npos) << appLog;
  EXPECT_EQ(appLog.find("global is off"), std::string::npos);
  // The assertion is reported through "Global", which is off here: it went to the previous
  // handler, not to the log.
  EXPECT_EQ(appLog.find("1 + 1 == 3"), std::string::npos);
  const std::string bootLog = rw::test::FileText(app + "Logs/BootLog.txt");
  EXPECT_NE(bootLog.find(", INFO, bootlog, boot record\r\n"), std::string::npos);
  EXPECT_EQ(bootLog.find("app record"), std::string::npos);

  // Switching the cloud group on changed no other group's switch.
  std::string expected = rw::test::kFirstRunTraceIni;
  expected.replace(expected.find("Global = true"), 13, "Global = false");
  EXPECT_EQ(rw::test::FileText(app + "trace.ini"), expected);
}

// A program that has logged through spdlog (its registry made after the trace system's groups)
// and whose "trace.ini" cannot be written, because its base folder lies inside a regular file:
// the failure is reported on spdlog's log and the program exits 0, whether "trace.ini" is written
// by the program's ordered shut-down or, when that never ran, by the trace system at exit.
TEST(TraceStartupDeathTest, AnUnwritableTraceIniIsReportedAndTheProgramExitsCleanly) {
  const std::string file = rw::test::TestHome() + "/not-a-folder";
  std::ofstream(file) << "a regular file";
  for (const bool orderedShutdown : {true, false}) {
    EXPECT_EXIT(
        {
          spdlog::set_default_logger(spdlog::stderr_color_st("program"));
          spdlog::info("the program logs once");
          SetTraceAppName("Rigwright");
          SetTraceCompanyName("VelmoraCo");
          SetTraceBaseFolder(file + "/base/");
          InitTraceSystem();
          if (orderedShutdown) {
            ShutdownTraceSystem();
            std::fprintf(stderr, "shut down in order\n");
          }
          std::exit(0);
        },
        testing::ExitedWithCode(0),
        orderedShutdown ? "not-a-folder/base/VelmoraCo/Rigwright/trace.ini could not be written.*\n"
                          "shut down in order"
                        : "not-a-folder/base/VelmoraCo/Rigwright/trace.ini could not be written")
        << (orderedShutdown ? "ordered shut-down" : "at exit only");
  }
}

// An assertion that fails while a thread holds the trace-system lock (a bad filter handle) is
// recorded without taking the "Global" group's lock, so it cannot wait for a thread that holds
// that group's lock and waits for the trace-system lock in turn (the order every record keeps).
// One thread holds "Global" while the other asserts under the trace-system lock; the assertion
// must get through at once. Under ThreadSanitizer the two threads' lock orders are checked too.
TEST(TraceStartupDeathTest, AssertionsUnderTheTraceSystemLockKeepTheLockOrder) {
  const std::string base = rw::test::TestHome() + "/lockorder/";
  EXPECT_EXIT(
      {
        StartTracing(base);
        std::promise<void> globalHeld;
        std::promise<void> asserted;
        std::future<void> assertedDone = asserted.get_future();
        bool inTime = false;
        std::thread holder([&] {
          std::lock_guard lock(gTraceGlobal);
          globalHeld.set_value();
          inTime = assertedDone.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        });
        globalHeld.get_future().wait();
        std::thread asserter([&] {
          TraceSysAddGroupToFilter(0xFFFF, gTraceApp.Id());  // no such filter
          asserted.set_value();
        });
        asserter.join();
        holder.join();
        // The usual order on a thread of its own, for ThreadSanitizer's lock-order check.
        std::thread([] { TracePrintf("%s", "printf record"); }).join();
        std::exit(inTime ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
  const std::string appLog = rw::test::FileText(base + "VelmoraCo/Rigwright/Logs/AppLog.txt");
  EXPECT_NE(appLog.find(", ERROR, Global, Assertion failed: filter, file "), std::string::npos) << appLog;
  EXPECT_NE(appLog.find(", INFO, Global, printf record\r\n"), std::string::npos) << appLog;
}

TEST(TraceStartupDeathTest, AssertionsAreRecordedOnceTracingIsUp) {
  const std::string base = rw::test::TestHome() + "/assertions/";
  EXPECT_EXIT(
      {
        StartTracing(base);
        RW_ASSERT(2 + 2 == 5);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  const std::string appLog = rw::test::FileText(base + "VelmoraCo/Rigwright/Logs/AppLog.txt");
  EXPECT_NE(appLog.find(", ERROR, Global, Assertion failed: 2 + 2 == 5, file "), std::string::npos) << appLog;
}

}  // namespace
