// Test entry point: isolates each test process from the real user's folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/TestSupport.h"

namespace rw::test {
namespace {
std::string gHome;
}

const std::string& TestHome() { return gHome; }

}  // namespace rw::test

namespace {

void MakeIsolatedHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rw-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  rw::test::gHome = pattern;
  const std::filesystem::path home(pattern);
  for (const char* sub : {".local/share", ".config", ".cache", "runtime", "tmp"}) {
    std::filesystem::create_directories(home / sub);
  }
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  setenv("HOME", pattern.c_str(), 1);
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
  // Test sources name their data relative to the source tree (see tests/CMakeLists.txt).
  if (::chdir(RW_SOURCE_TREE) != 0) {
    std::perror("chdir to the source tree");
    return 2;
  }
  MakeIsolatedHome();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(rw::test::gHome, ignored);
  return result;
}
