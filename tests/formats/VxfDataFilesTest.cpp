// The VXF snippets of tests/data/vxf (also the fuzz target's seeds): good ones read and answer
// every query, "bad-" ones are refused with the readers' error.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include "formats/VxfReadDriver.h"

namespace kel {
namespace {

TEST(VxfDataFilesTest, SeedsReadOrAreRefused) {
  const QDir dir(QStringLiteral(RW_TEST_DATA_DIR "/vxf"));
  const QFileInfoList files = dir.entryInfoList(QDir::Files);
  ASSERT_GE(files.size(), 8);
  for (const QFileInfo& info : files) {
    SCOPED_TRACE(info.fileName().toStdString());
    QFile file(info.absoluteFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file));
    const bool bad = info.fileName().startsWith(QLatin1String("bad-"));
    try {
      EXPECT_TRUE(test::ReadAndAsk(document.documentElement()));
      EXPECT_FALSE(bad) << "a bad snippet was read";
    } catch (const XVxfRead& error) {
      EXPECT_TRUE(bad) << error.Reason();
    }
  }
}

}  // namespace
}  // namespace kel
