// The original data an imported VXF fixture keeps: the element's XML text, the same in every run
// although Qt keeps attributes in hash order, and otherwise as QDomNode::save writes it.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QHash>
#include <QTextStream>
#include <string>
#include <vector>

#include "formats/VxfFixtureSupport.h"
#include "formats/VxfFixtureTest.h"
#include "formats/VxfImport.h"

namespace kel {
namespace {

class VxfOriginalDataTest : public test::VxfFixtureTest {
 protected:
  // Puts back a random hash seed, as every process starts with, whatever a test left.
  void TearDown() override {
    qSetGlobalQHashSeed(-1);
    test::VxfFixtureTest::TearDown();
  }

  static std::string OriginalDataOf(const char* file) {
    std::vector<VxfImportRecord> records;
    EXPECT_TRUE(ImportVxfFile(test::FixtureFile(file), records));
    if (records.empty() || !records[0].fixtureClass) return "<no fixture>";
    return static_cast<FixtureClass*>(records[0].fixtureClass.get())->GetOriginalData()->originalData;
  }
};

// Each import parses the file again, so its attribute hashes take the seed in force then: the fixed
// seed 0 first, then fresh random seeds.
TEST_F(VxfOriginalDataTest, IsTheSameTextWhateverTheHashSeed) {
  qSetGlobalQHashSeed(0);
  const std::string first = OriginalDataOf("par-rgb.vxf");
  const std::string head =
      "<Fixture Brand=\"Velmora\" Identifier=\"{5C1B0A2E-3D4F-4A6B-8C9D-0E1F2A3B4C5D}\" Name=\"Par RGB 7\" "
      "Version=\"1\">\n<Class>Conventional</Class>\n";
  EXPECT_EQ(first.substr(0, head.size()), head);
  EXPECT_NE(first.find("<SetShutterStrobe EndLevel=\"255\" StartLevel=\"10\" ToEndLevelRate=\"20\" "
                       "ToStartLevelRate=\"1\"/>\n"),
            std::string::npos)
      << first;
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    qSetGlobalQHashSeed(-1);
    EXPECT_EQ(OriginalDataOf("par-rgb.vxf"), first);
  }
}

// With one attribute per element there is no order to choose, and the text is exactly Qt's own:
// line breaks, escapes in texts and attributes, CDATA sections, comments and instructions.
TEST_F(VxfOriginalDataTest, WritesWhatQtWritesApartFromTheOrder) {
  const QByteArray xml =
      "<Fixtures><Fixture Name=\"a &amp; &quot;b&quot;&#9;&lt;\">"
      "<Class>Conventional</Class><Note>t &amp; &lt; ]]&gt; \"q\"<b/>tail</Note>"
      "<!--remark--><![CDATA[x<y]]><?mark data?><Empty/><Nested><Deeper Level=\"1\"><Leaf/></Deeper></Nested>"
      "\xC3\xA9t\xC3\xA9</Fixture><Next/></Fixtures>";
  QDomDocument document;
  ASSERT_TRUE(document.setContent(xml));
  const QDomElement fixture = document.documentElement().firstChildElement();
  QString qtText;
  QTextStream stream(&qtText);
  fixture.save(stream, 0);
  stream.flush();
  EXPECT_EQ(VxfElementText(fixture), qtText.toUtf8().toStdString());
}

}  // namespace
}  // namespace kel
