// The library copy the program makes itself (when no download brought one, the synchronisation
// fills it) is readable by its user alone, as a downloaded one is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "LocalDbTestSupport.h"
#include "library/LocalFixtureDB.h"

namespace {

using namespace rwtest;

// The permission bits of the file in octal ("600"), or "missing".
std::string PermissionBits(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return "missing";
  return QString::number(info.st_mode & 07777, 8).toStdString();
}

TEST(LocalDbFileMode, ANewDatabaseAndTheFilesBesideItAreTheOwnersAloneWhateverTheUmask) {
  // No mask at all, the usual one, and one that takes even the owner's write.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    const QString path = FreshDbPath("private.db");
    const mode_t before = ::umask(mask);
    try {
      kel::LocalFixtureDB db(path);
      // A write, so that the log and its index exist beside the database.
      EXPECT_TRUE(db.AddManufacturer(1, KEP::String("Acme")));
      for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_EQ(PermissionBits(path + QLatin1String(suffix)), "600") << "ltcloud.db" << suffix;
      }
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    ::umask(before);
  }
}

}  // namespace
