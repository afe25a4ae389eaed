// Test entry point: isolates each test process from the real user's folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace rw::test {
namespace {
std::string gHome;
}

const std::string& TestHome() { return gHome; }

}  // namespace rw::test

namespace {

// Names the test process's home folder to the copies of the program that its death tests start.
constexpr const char* kHomeVariable = "RW_TEST_HOME";

bool IsDeathTestChild(int argc, char** argv) {
  constexpr const char kChildFlag[] = "--gtest_internal_run_death_test";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kChildFlag, sizeof kChildFlag - 1) == 0) return true;
  }
  return false;
}

std::string MakeTemporaryHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rw-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

void UseHome(const std::string& path) {
  rw::test::gHome = path;
  const std::filesystem::path home(path);
  for (const char* sub : {".local/share", ".config", ".cache", "runtime", "tmp"}) {
    std::filesystem::create_directories(home / sub);
  }
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  setenv(kHomeVariable, path.c_str(), 1);
  setenv("HOME", path.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  // Temporary files of one test process never meet those of another suite running at once.
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The repository's development configuration (development key, loopback stand-ins only).
  setenv("RW_CONFIG", (std::string(RW_SOURCE_TREE) + "/" + RW_DEV_CONFIG).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // A death test's child is a fresh start of this program (see below), which runs the test again
  // up to the statement that is to die: it works in its parent's home, so that what the test set
  // up there and what the statement leaves there are where the parent looks.
  const bool deathTestChild = IsDeathTestChild(argc, argv);
  const char* parentHome = std::getenv(kHomeVariable);
  // The child is started by this path after the change of folder below, so it must not be
  // relative to the folder the program was started in.
  std::error_code noPath;
  static std::string self = std::filesystem::canonical("/proc/self/exe", noPath).string();
  if (!self.empty()) argv[0] = self.data();
  // Test sources name their data relative to the source tree (see tests/CMakeLists.txt).
  if (::chdir(RW_SOURCE_TREE) != 0) {
    std::perror("chdir to the source tree");
    return 2;
  }
  UseHome(deathTestChild && parentHome != nullptr ? std::string(parentHome) : MakeTemporaryHome());
  // Death tests start a fresh copy of the program instead of forking this one: a fork keeps none
  // of the threads the process already has (Qt's D-Bus thread, a stand-in's reader), and the
  // child's exit then waits for ever on one of them. The command line may still choose otherwise.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!deathTestChild) {
    std::error_code ignored;
    std::filesystem::remove_all(rw::test::gHome, ignored);
  }
  return result;
}
