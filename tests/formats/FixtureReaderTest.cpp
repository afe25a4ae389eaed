// Reading fixture files: VXF files with several fixtures through the import, the probe, the
// preview, the survey and the VXF reader; files that cannot be read; the JSON and native readers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sstream>

#include "fixture/FixtureReadFailures.h"
#include "formats/FixtureReader.h"
#include "formats/VxfFixtureSupport.h"
#include "formats/VxfFixtureTest.h"
#include "formats/VxfImport.h"
#include "kep/core/KEPX.h"

namespace kel {
namespace {

// Each test gets a fresh temporary folder to write its own fixture files into.
class FixtureReaderTest : public test::VxfFixtureTest {
 protected:
  // Truncation lets a loop reuse one file name, so each case fully replaces the previous content.
  QString Write(const char* name, const QByteArray& content) {
    const QString path = mDir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    return path;
  }

  QTemporaryDir mDir;
};

TEST_F(FixtureReaderTest, ImportKeepsOneRecordPerFixtureElement) {
  // The pre-filled record shows that ImportVxfFile appends to the vector instead of clearing it.
  std::vector<VxfImportRecord> records(1);
  records[0].result = "earlier";
  ASSERT_TRUE(ImportVxfFile(test::FixtureFile("several.vxf"), records));

  struct Expected {
    const char* result;
    bool converted;
    bool hasClass;
  };
  // The lower-case "fixture" element and the comment are skipped.
  const Expected expected[] = {
      {"earlier", true, false},                // the vector is appended to
      {"Unsupported Fixture", false, false},   // class "Laser"
      {"OK", true, true},                      // an RGB par
      {"Error: ASSERT failed", false, false},  // no "Identifier"
      {"ERROR", true, false},                  // no DMX mode
      {"Error: ASSERT failed", false, false},  // two strobe channels
      {"OK", true, true},                      // a hazer
  };
  ASSERT_EQ(records.size(), std::size(expected));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].result, expected[i].result);
    EXPECT_EQ(records[i].converted, expected[i].converted);
    // fixtureClass is tested only for being set or empty. Only the two "OK" fixtures produce one.
    EXPECT_EQ(static_cast<bool>(records[i].fixtureClass), expected[i].hasClass);
  }
  // A fixture without DMX mode logs nothing; a refused one keeps what was logged before.
  EXPECT_EQ(records[4].definitionText, "");
  EXPECT_EQ(records[5].definitionText, "");
  EXPECT_EQ(records[2].definitionText.rfind("Handling mode: 3 Channel\r\n", 0), 0u);
}

TEST_F(FixtureReaderTest, VxfReaderWritesOneResultPerFixture) {
  const QString path = test::FixtureFile("several.vxf");
  std::ostringstream log;
  FixtureClassArray classes(0, 0, 8, true, true);
  rw::ReadFailure why;
  // ReadFile answers false once any fixture yields no class, yet it still adds the two classes
  // that were made. The log starts with the path and ", ", then holds one result line per fixture.
  // Error lines carry no "Error: " prefix here, unlike the import records.
  EXPECT_FALSE(VXFFixtureReader::ReadFile(path, log, classes, &why));
  EXPECT_EQ(log.str(),
            path.toStdString() +
                ", Unsupported Fixture\r\nOK\r\nASSERT failed\r\nERROR\r\nASSERT failed\r\nOK\r\n");
  EXPECT_EQ(classes.Count(), 2u);
  // The reason counts the failures: 6 fixtures and 2 classes leave 4.
  EXPECT_EQ(why.text, "4 of 6 fixtures of the file gave no class");

  // Through the reader interface: every class that was made, and the reason.
  std::ostringstream readerLog;
  VXFFixtureReader reader(readerLog);
  // The call goes through the FixtureReader base so that the virtual Read is what gets tested.
  FixtureReader& any = reader;
  std::optional<rw::ReadFailure> failure;
  EXPECT_EQ(any.Read(path, failure).Count(), 2u);
  // A failure is reported even though some classes were produced.
  EXPECT_TRUE(failure);
  EXPECT_EQ(any.Read(test::FixtureFile("moving-head.vxf"), failure).Count(), 1u);
  // The same optional is reused, so a clean read must also reset it to empty.
  EXPECT_FALSE(failure);
}

// A file with only a comment inside the root is a success with no records. The log still gets the
// path and ", ". Preview fails and leaves category as it was.
TEST_F(FixtureReaderTest, FileWithoutFixturesGivesNothingAndSucceeds) {
  const QString path = Write("empty.vxf", "<?xml version=\"1.0\"?><Fixtures><!-- none --></Fixtures>");
  std::vector<VxfImportRecord> records;
  EXPECT_TRUE(ImportVxfFile(path, records));
  EXPECT_TRUE(records.empty());
  std::ostringstream log;
  FixtureClassArray classes(0, 0, 8, true, true);
  EXPECT_TRUE(VXFFixtureReader::ReadFile(path, log, classes));
  EXPECT_EQ(log.str(), path.toStdString() + ", ");
  QString category = QStringLiteral("kept");
  EXPECT_FALSE(PreviewVxfFile(path, category));
  EXPECT_EQ(category, QStringLiteral("kept"));
}

TEST_F(FixtureReaderTest, ProbeFindsAtmosphericFixturesThatThrowNoLight) {
  struct Case {
    const char* category;
    const char* aperture;
    bool atmospheric;
  };
  // The category must match "Atmospheric Effects" exactly. Only a ThrowsLight of exactly "True"
  // rules a fixture out, so "true" and a missing Aperture both count as atmospheric.
  const Case cases[] = {
      {"<Category>Atmospheric Effects</Category>", "<Aperture><ThrowsLight>False</ThrowsLight></Aperture>",
       true},
      {"<Category>Atmospheric Effects</Category>", "<Aperture><ThrowsLight>true</ThrowsLight></Aperture>",
       true},
      {"<Category>Atmospheric Effects</Category>", "<Aperture><ThrowsLight>True</ThrowsLight></Aperture>",
       false},
      {"<Category>Atmospheric Effects</Category>", "", true},
      {"<Category>atmospheric effects</Category>", "<Aperture><ThrowsLight>False</ThrowsLight></Aperture>",
       false},
      {"<Category>Par</Category>", "<Aperture><ThrowsLight>False</ThrowsLight></Aperture>", false},
      {"<Category/>", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category) + c.aperture);
    const QString path = Write(
        "probe.vxf", QByteArray("<Fixtures><Fixture>") + c.category + c.aperture + "</Fixture></Fixtures>");
    // The flag is preset to the opposite answer, so each case proves that ProbeVxfFile writes it.
    bool atmospheric = !c.atmospheric;
    EXPECT_TRUE(ProbeVxfFile(path, atmospheric));
    EXPECT_EQ(atmospheric, c.atmospheric);
  }
  // Later fixtures overwrite what earlier ones gave.
  bool atmospheric = false;
  EXPECT_TRUE(ProbeVxfFile(test::FixtureFile("several.vxf"), atmospheric));
  EXPECT_TRUE(atmospheric);
  EXPECT_TRUE(ProbeVxfFile(test::FixtureFile("par-rgb.vxf"), atmospheric));
  EXPECT_FALSE(atmospheric);
}

TEST_F(FixtureReaderTest, PreviewGivesTheFirstReadableCategory) {
  QString category;
  EXPECT_TRUE(PreviewVxfFile(test::FixtureFile("several.vxf"), category));
  // The first fixture in several.vxf is an unsupported laser, so the category comes from the par
  // after it.
  EXPECT_EQ(category, QStringLiteral("Par"));
  const QString unsupported =
      Write("laser.vxf",
            "<Fixtures><Fixture Identifier='{01010101-0202-4303-8404-050505050505}' Version='1' "
            "Brand='B' Name='N'><Class>Laser</Class></Fixture></Fixtures>");
  rw::ReadFailure why;
  // A file whose only fixture is unsupported gives no category and a non-empty reason.
  EXPECT_FALSE(PreviewVxfFile(unsupported, category, &why));
  EXPECT_FALSE(why.text.empty());
}

TEST_F(FixtureReaderTest, SurveyCountsFixturesWithSeveralShutterChannels) {
  VxfSurveyCounts counts;
  EXPECT_TRUE(SurveyVxfFile(test::FixtureFile("several.vxf"), counts));
  // The par, the fixture without mode, the one with two strobe channels and the hazer.
  EXPECT_EQ(counts.surveyed, 4);
  EXPECT_EQ(counts.severalShutterOpen, 0);
  EXPECT_EQ(counts.severalShutterStrobe, 1);
  EXPECT_TRUE(SurveyVxfFile(test::FixtureFile("moving-head.vxf"), counts));
  EXPECT_EQ(counts.surveyed, 5);
  EXPECT_EQ(counts.severalShutterStrobe, 1);
}

TEST_F(FixtureReaderTest, UnreadableVxfFilesAreRefusedWithAReason) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  std::string many = "<Fixtures>";
  // With the root counted, this yields kMaxVxfElements + 2 elements, past the element limit.
  for (std::uint64_t i = 0; i <= kMaxVxfElements; ++i) many += "<a/>";
  many += "</Fixtures>";
  std::string unclosed;
  // These open tags are never closed, so depth grows to 100000.
  for (int i = 0; i < 100000; ++i) unclosed += "<Fixture>";
  const QString huge = mDir.filePath(QStringLiteral("huge.vxf"));
  {
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(static_cast<qint64>(kMaxVxfFileBytes) + 1));
  }

  struct Case {
    const char* what;
    QString path;
    HRESULT code;
  };
  // Unopenable paths give the file read error, content that fails the XML checks gives
  // kInvalidData, and only the size check gives kFileTooLarge.
  const Case cases[] = {
      {"missing", mDir.filePath(QStringLiteral("missing.vxf")), KEP_E_GENERAL_FILE_READ_ERROR},
      {"folder", mDir.path(), KEP_E_GENERAL_FILE_READ_ERROR},
      {"not XML", Write("text.vxf", "Fixture: none"), kInvalidData},
      {"truncated", Write("cut.vxf", "<Fixtures><Fixture Identifier='x'"), kInvalidData},
      {"empty", Write("empty.vxf", ""), kInvalidData},
      {"deeply nested", Write("deep.vxf", QByteArray::fromStdString(deep)), kInvalidData},
      {"too many elements", Write("many.vxf", QByteArray::fromStdString(many)), kInvalidData},
      {"deeply nested and unclosed", Write("unclosed.vxf", QByteArray::fromStdString(unclosed)),
       kInvalidData},
      {"too large", huge, kFileTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rw::ReadFailure why;
    std::vector<VxfImportRecord> records;
    EXPECT_FALSE(ImportVxfFile(c.path, records, &why));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(why.code, c.code) << why.text;
    EXPECT_FALSE(why.text.empty());

    // Each entry point must fail on the same input. The probe also resets its flag to false, and
    // the survey leaves its count at zero.
    bool atmospheric = true;
    EXPECT_FALSE(ProbeVxfFile(c.path, atmospheric));
    EXPECT_FALSE(atmospheric);
    QString category;
    EXPECT_FALSE(PreviewVxfFile(c.path, category));
    VxfSurveyCounts counts;
    EXPECT_FALSE(SurveyVxfFile(c.path, counts));
    EXPECT_EQ(counts.surveyed, 0);
    std::ostringstream log;
    VXFFixtureReader reader(log);
    std::optional<rw::ReadFailure> failure;
    EXPECT_EQ(reader.Read(c.path, failure).Count(), 0u);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, c.code);
  }
}

TEST_F(FixtureReaderTest, ModeratelyNestedXmlIsRead) {
  // Nesting inside comments, character data and attribute values is not nesting.
  std::string text = "<Fixtures><!-- <a><a><a> --><![CDATA[<a><a>]]><x y='a>b' z=\"/>\"/>";
  // The root plus kMaxVxfDepth - 1 nested elements reaches exactly kMaxVxfDepth levels, which must
  // still be read. Angle brackets in the comment, the CDATA and the quoted attributes above must
  // not count as nesting.
  for (int i = 0; i < kMaxVxfDepth - 1; ++i) text += "<a>";
  for (int i = 0; i < kMaxVxfDepth - 1; ++i) text += "</a>";
  text += "</Fixtures>";
  QDomDocument document;
  const std::optional<rw::ReadFailure> failure =
      ReadVxfDocument(Write("nested.vxf", QByteArray::fromStdString(text)), document);
  // The streamed message is evaluated only when the expectation fails, which is when failure holds
  // a value.
  EXPECT_FALSE(failure) << failure->text;
  EXPECT_EQ(document.documentElement().tagName(), QStringLiteral("Fixtures"));
}

// Text from memory (the channel fuzz target's input) gets the file's checks before the DOM parser,
// which would run out of stack on deep nesting.
TEST_F(FixtureReaderTest, VxfTextFromMemoryIsCheckedLikeAFile) {
  const auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  QDomDocument document;
  // A depth of exactly kMaxVxfDepth passes, so the limit is inclusive. 200000 levels is refused
  // before parsing, with a message that names 256 levels.
  std::optional<rw::ReadFailure> failure = ParseVxfText(nested(kMaxVxfDepth), document);
  EXPECT_FALSE(failure) << failure->text;
  failure = ParseVxfText(nested(200000), document);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, kInvalidData);
  EXPECT_NE(failure->text.find("deeper than 256 levels"), std::string::npos) << failure->text;
  // A single unclosed element is shallow enough to reach the parser, which reports it as not
  // well-formed.
  failure = ParseVxfText("<a>", document);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->text.find("not well-formed"), std::string::npos) << failure->text;
}

TEST_F(FixtureReaderTest, JsonAndNativeReadersReadThroughTheFixtureModel) {
  const QString json = QStringLiteral(RW_TEST_DATA_DIR "/json/minimal.json");
  rw::ReadResult<FixtureClass> fromJson = JsonFixtureReader::ReadFile(json);
  ASSERT_TRUE(fromJson) << fromJson.Text();
  const QString twfix = QStringLiteral(RW_TEST_DATA_DIR "/twfix/spot.twfix");
  rw::ReadResult<FixtureClass> fromTwfix = ReadTwfixFixtureClass(twfix);
  ASSERT_TRUE(fromTwfix) << fromTwfix.Text();

  JsonFixtureReader jsonReader;
  TWFIXFixtureReader twfixReader;
  std::optional<rw::ReadFailure> failure;
  const FixtureClassArray jsonClasses = jsonReader.Read(json, failure);
  ASSERT_EQ(jsonClasses.Count(), 1u);
  EXPECT_FALSE(failure);
  const FixtureClassArray twfixClasses = twfixReader.Read(twfix, failure);
  ASSERT_EQ(twfixClasses.Count(), 1u);
  // The GUID of the class built by the reader must equal the guid from the direct read of the same
  // file.
  GUID fromFile{};
  ASSERT_EQ(twfixClasses[0]->GetGuid(&fromFile), S_OK);
  EXPECT_EQ(sys::ClassId(fromFile), fromTwfix->guid);

  // Refused files give no class and the reason.
  const QString notJson = Write("broken.json", "{\"name\": ");
  EXPECT_EQ(jsonReader.Read(notJson, failure).Count(), 0u);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, kInvalidData);
  const QString truncated = QStringLiteral(RW_TEST_DATA_DIR "/twfix/hostile-truncated.twfix");
  EXPECT_EQ(twfixReader.Read(truncated, failure).Count(), 0u);
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->text.empty());
  rw::ReadResult<FixtureClass> missing =
      TWFIXFixtureReader::ReadFile(mDir.filePath(QStringLiteral("none.twfix")));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.Code(), KEP_E_GENERAL_FILE_READ_ERROR);
  // A folder path fails as a read error for both the twfix and JSON readers.
  EXPECT_EQ(JsonFixtureReader::ReadFile(mDir.path()).Code(), KEP_E_GENERAL_FILE_READ_ERROR);
}

}  // namespace
}  // namespace kel
