// Bounded reading of whole files: only regular files are read, the size is checked before
// reading, and a file whose size is unknown or grows stops one byte past the limit.
#include "base/sys/FileRead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestSupport.h"

namespace {

using sys::FileReadStatus;

TEST(FileReadTest, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElse) {
  const std::string folder = rw::test::TestHome() + "/file-read";
  std::filesystem::create_directories(folder);
  const std::string ten = folder + "/ten";
  std::ofstream(ten) << "0123456789";
  const std::string pipe = folder + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  const struct {
    const char* what;
    std::string path;
    std::uint64_t limit;
    FileReadStatus status;
    std::string bytes;
  } cases[] = {
      {"within the limit", ten, 11, FileReadStatus::kRead, "0123456789"},
      {"exactly the limit", ten, 10, FileReadStatus::kRead, "0123456789"},
      {"one byte over", ten, 9, FileReadStatus::kTooLarge, ""},
      // Its size reads as 0, so only the bound on reading stops it.
      {"a file whose size is not known before reading", "/proc/self/maps", 10, FileReadStatus::kTooLarge, ""},
      {"folder", folder, 100, FileReadStatus::kFolder, ""},
      {"pipe without a writer", pipe, 100, FileReadStatus::kNotRegular, ""},
      {"device", "/dev/zero", 100, FileReadStatus::kNotRegular, ""},
      {"missing", folder + "/missing", 100, FileReadStatus::kNotFound, ""},
      {"a file in place of a folder on the path", ten + "/x", 100, FileReadStatus::kNotFound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = "left over";
    std::string reason;
    EXPECT_EQ(sys::ReadWholeFile(c.path, c.limit, bytes, reason), c.status);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(reason.empty(), c.status == FileReadStatus::kRead) << reason;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
