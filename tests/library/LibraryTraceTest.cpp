// The fixture library's trace groups in the program's trace start-up: registered while the library
// loads, switched by "trace.ini" like the base library's groups, and kept in the file at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/sys/Trace.h"
#include "base/trace/FirstRunTraceIni.h"
#include "base/trace/ProgramTraceStart.h"
#include "library/LocalDbTestSupport.h"
#include "library/LocalFixtureDBImpl.h"
#include "support/TestSupport.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs, in a child process with its own empty data folder, the trace start-up of the program's
// main, then work of the local database (which records in "tw.fixlib.localdb") and one "app"
// record, and exits so that "trace.ini" is written. `traceIni` is put in place first unless empty.
// Returns the data folder's application folder.
std::string RunProgramTrace(const std::string& name, const std::string& traceIni) {
  const std::string data = rw::test::TestHome() + "/" + name + "-data";
  const std::string app = data + "/VelmoraCo/Rigwright/";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  if (!traceIni.empty()) {
    std::filesystem::create_directories(app);
    std::ofstream(app + "trace.ini", std::ios::binary) << traceIni;
  }
  const QString dbPath = rwtest::FreshDbPath((name + ".db").c_str());
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        rw::test::StartTraceAsTheProgramDoes();
        {
          kel::LocalFixtureDBImpl db(dbPath);
          db.ReadIndexes();
        }
        gTraceApp.WriteLine(3, "idle");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  return app;
}

TEST(LibraryTraceDeathTest, FirstRunKeepsTheLibraryGroupsOffAndWritesEveryGroup) {
  const std::string app = RunProgramTrace("first", "");
  EXPECT_EQ(ReadFile(app + "trace.ini"), rw::test::kFirstRunTraceIni);
  const std::string appLog = ReadFile(app + "Logs/AppLog.txt");
  EXPECT_NE(appLog.find(", INFO, app, idle\r\n"), std::string::npos) << appLog;
  EXPECT_EQ(appLog.find("tw.fixlib"), std::string::npos) << appLog;
}

TEST(LibraryTraceDeathTest, TraceIniSwitchesTheLibraryGroupsOn) {
  const std::string app = RunProgramTrace(
      "switched", "[tracegroups]\r\ntw = true\r\ntw.fixlib = true\r\ntw.fixlib.cloud = false\r\n");
  const std::string appLog = ReadFile(app + "Logs/AppLog.txt");
  EXPECT_NE(appLog.find(", INFO, tw.fixlib.localdb, ReadIndexes Query start\r\n"), std::string::npos) << appLog;
  EXPECT_EQ(appLog.find("tw.fixlib.cloud"), std::string::npos) << appLog;
  const std::string ini = ReadFile(app + "trace.ini");
  EXPECT_NE(ini.find("\r\ntw = true\r\ntw.fixlib = true\r\ntw.fixlib.cloud = false\r\ntw.fixlib.localdb = true\r\n"),
            std::string::npos)
      << ini;
}

// The groups exist before anything of the library has run.
TEST(LibraryTraceTest, GroupsAreRegisteredWhenTheLibraryLoads) {
  const auto& groups = tv::tracesys::GetTraceSys().Groups();
  for (const char* path : {"tw", "tw.fixlib", "tw.fixlib.cloud", "tw.fixlib.localdb"}) {
    EXPECT_NE(groups.Find(path), tv::tracesys::TraceGroups::kInvalidGroupId) << path;
  }
}

}  // namespace
