// The VXF converter over hand-written fixture files: the definitions each builder makes, the log,
// the class made from the header, and the refusals of one-line changes to good files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <regex>

#include "formats/VxfFixtureSupport.h"
#include "formats/VxfFixtureTest.h"
#include "formats/VxfImport.h"
#include "formats/VxfTestSupport.h"
#include "kep/string/KEPString.h"

namespace kel {
namespace {

// Fixture with helpers that import a hand-written fixture file and return its one converted class
// or its description.
class VxfFixtureConverterTest : public test::VxfFixtureTest {
 protected:
  // The records of the file; the file must be read.
  static std::vector<VxfImportRecord> Import(const QString& path) {
    std::vector<VxfImportRecord> records;
    rw::ReadFailure why;
    // A failed import fails the test with the reader's reason; the records are returned either
    // way.
    EXPECT_TRUE(ImportVxfFile(path, records, &why)) << why.text;
    return records;
  }

  // The one class of the file; fails the test when it was not converted.
  static rw::ComPtr<FixtureClass> ConvertOnly(const char* name) {
    std::vector<VxfImportRecord> records = Import(test::FixtureFile(name));
    // Each file under test holds one fixture, so any other record count fails the test and gives
    // an empty pointer.
    if (records.size() != 1) {
      ADD_FAILURE() << name << " gave " << records.size() << " records";
      return {};
    }
    EXPECT_EQ(records[0].result, "OK") << records[0].definitionText;
    EXPECT_TRUE(records[0].converted);
    if (!records[0].fixtureClass) return {};
    // The record holds the class through its base pointer, which is cast down to FixtureClass
    // here.
    return rw::ComPtr<FixtureClass>(static_cast<FixtureClass*>(records[0].fixtureClass.get()));
  }

  // The class must pass its own integrity check; "no class" makes a failed conversion show up as a
  // mismatch in the caller's comparison.
  static std::string Describe(const char* name) {
    const rw::ComPtr<FixtureClass> fixture = ConvertOnly(name);
    if (!fixture) return "no class";
    std::ostringstream report;
    EXPECT_TRUE(fixture->definition.IntegrityCheck(report)) << report.str();
    return test::DescribeDefinition(fixture->definition);
  }
};

TEST_F(VxfFixtureConverterTest, SingleCellParHasColourStrobeAmberAndShutterWithOpenState) {
  EXPECT_EQ(
      Describe("par-rgb.vxf"),
      "mode \"7 Channel\" 7\n"
      " cell \"\": 1@0 \"Dimmer\" 14@1 \"Red\" 15@2 \"Green\" 16@3 \"Blue\" 41@6 \"Strobe\" 105@4 \"Amber\""
      " 64@5 \"Shutter\"\n"
      " state LTON 64=e3e3e3e3\n");
  const rw::ComPtr<FixtureClass> fixture = ConvertOnly("par-rgb.vxf");
  ASSERT_TRUE(fixture);
  // The strobe takes the channel's closed and strobe ranges with their commands.
  EXPECT_EQ(test::ValuesOf(fixture->definition, 0, 41), "0-9 \"\" - 44; 10-255 \"\" - 46");
}

TEST_F(VxfFixtureConverterTest, OneWhiteChannelBecomesIntensity) {
  // A lone white channel becomes type 1, the type the Dimmer channels of other fixtures also get.
  EXPECT_EQ(Describe("dimmer-white.vxf"), "mode \"1 Channel\" 1\n cell \"\": 1@0 \"Intensity\"\n");
}

TEST_F(VxfFixtureConverterTest, FogMachineGivesSmokeAndALeftoverAttribute) {
  // The fan channel has no matching builder and becomes leftover type 82.
  EXPECT_EQ(Describe("fog.vxf"), "mode \"2 Channel\" 2\n cell \"\": 60@0 \"Smoke\" 82@1 \"Fan\"\n");
}

// Dimmer and strobe serve no single cell of the 11-channel mode, so they go into a hidden MASTER
// cell; the 4-channel mode keeps everything in one cell.
TEST_F(VxfFixtureConverterTest, BarGetsColourCellsAndAHiddenMasterCell) {
  EXPECT_EQ(Describe("bar.vxf"),
            "mode \"11 Channel\" 11\n"
            " cell \"\": 14@1 \"Red 1\" 15@2 \"Green 1\" 16@3 \"Blue 1\"\n"
            " cell \"\": 14@4 \"Red 2\" 15@5 \"Green 2\" 16@6 \"Blue 2\"\n"
            " cell \"\": 14@7 \"Red 3\" 15@8 \"Green 3\" 16@9 \"Blue 3\"\n"
            " cell \"MASTER\" hidden: 1@0 \"Dimmer\" 41@10 \"Strobe\"\n"
            "mode \"4 Channel\" 4\n"
            " cell \"\": 1@0 \"Dimmer\" 14@1 \"Red\" 15@2 \"Green\" 16@3 \"Blue\"\n");
}

TEST_F(VxfFixtureConverterTest, MovingHeadPlacesWheelsPairsAndCommandClasses) {
  EXPECT_EQ(
      Describe("moving-head.vxf"),
      "mode \"Standard\" 13\n"
      " cell \"\": 1@8 \"Dimmer\" 3@0/1 \"Pan\" 4@2/3 \"Tilt\" 41@7 \"Shutter\" 2@4 \"Colour 1\""
      " 44@5 \"Colour 2\" 8@6 \"Gobo\" 6@9 \"Focus\" 17@11 \"Speed\" 20@10 \"Reset\" 82@12 \"Special\"\n");
  const rw::ComPtr<FixtureClass> fixture = ConvertOnly("moving-head.vxf");
  ASSERT_TRUE(fixture);
  // Colour wheels take the slots' names and filter colours; the open slot is white.
  EXPECT_EQ(test::ValuesOf(fixture->definition, 0, 2),
            "0-15 \"\" ffffffff 89; 16-31 \"Red\" ffff0000 89; 32-47 \"Blue\" ff0000ff 89");
  EXPECT_EQ(test::ValuesOf(fixture->definition, 0, 44),
            "0-127 \"\" ffffffff 89; 128-255 \"Green\" ff00ff00 89");
  // A strobe that runs from one flash a second down to none is inverted.
  EXPECT_EQ(test::ValuesOf(fixture->definition, 0, 41),
            "0-7 \"\" - 44; 8-15 \"\" - 43; 16-255 \"\" - 46 inverted");
}

// A gobo wheel with a turning channel becomes a rotating gobo, and the turning channel itself
// becomes a leftover (82).
TEST_F(VxfFixtureConverterTest, TurnedGoboWheelIsRotatingGobo) {
  EXPECT_EQ(Describe("rotating-gobo.vxf"),
            "mode \"3 Channel\" 3\n cell \"\": 1@0 \"Dimmer\" 9@1 \"Gobo\" 82@2 \"Gobo rotation\"\n");
}

TEST_F(VxfFixtureConverterTest, PrismWheelIsPrism) {
  EXPECT_EQ(Describe("prism.vxf"), "mode \"2 Channel\" 2\n cell \"\": 1@0 \"Dimmer\" 7@1 \"Prism\"\n");
}

TEST_F(VxfFixtureConverterTest, ClassTakesHeaderAndKeepsTheElementAsOriginalData) {
  const rw::ComPtr<FixtureClass> fixture = ConvertOnly("par-rgb.vxf");
  ASSERT_TRUE(fixture);
  // The GUID comes from the header's Identifier, braces removed.
  EXPECT_EQ(fixture->guid, sys::ClassId("5C1B0A2E-3D4F-4A6B-8C9D-0E1F2A3B4C5D"));
  EXPECT_TRUE(fixture->idHistory.empty());
  EXPECT_EQ(fixture->flags, 1u);
  EXPECT_EQ(fixture->userName, "Noraline");
  EXPECT_EQ(KEP::ToUtf8String(fixture->name.Text()), "Par RGB 7");
  EXPECT_EQ(KEP::ToUtf8String(fixture->manufacturer.Text()), "Velmora");
  const std::string& original = fixture->GetOriginalData()->originalData;
  // rfind with position 0 only tests whether the text starts with "<Fixture ".
  EXPECT_EQ(original.rfind("<Fixture ", 0), 0u) << original;
  // The whole text, attribute order included, is checked with the other original-data tests.
  EXPECT_NE(original.find("<SetShutterOpen "), std::string::npos) << original;
  EXPECT_NE(original.find("StartLevel=\"200\""), std::string::npos) << original;
  EXPECT_NE(original.find("</Fixture>"), std::string::npos) << original;
}

// The log first lists the handled mode and the integrity report, then the class's dump text.
TEST_F(VxfFixtureConverterTest, LogHoldsModesIntegrityReportAndDump) {
  const std::vector<VxfImportRecord> records = Import(test::FixtureFile("par-rgb.vxf"));
  ASSERT_EQ(records.size(), 1u);
  const std::string& text = records[0].definitionText;
  const std::string log =
      "Handling mode: 7 Channel\r\n\r\n"
      "Integrity check: \r\nMode: 0\r\nCell: 1 passed integrity check\r\n\r\n";
  // Compares the fixed beginning of the log, then checks that everything after it is the dump.
  EXPECT_EQ(text.substr(0, log.size()), log);
  const rw::ComPtr<FixtureClass> fixture(static_cast<FixtureClass*>(records[0].fixtureClass.get()));
  EXPECT_EQ(text.substr(log.size()), KEP::ToUtf8String(fixture->GetDumpText()));

  // A mode whose channels are all placed before the mode is handled logs only its name.
  const std::vector<VxfImportRecord> dimmer = Import(test::FixtureFile("dimmer-white.vxf"));
  ASSERT_EQ(dimmer.size(), 1u);
  // Here no blank line follows the mode name, unlike par-rgb.vxf, whose mode still had channels to
  // place.
  EXPECT_EQ(dimmer[0].definitionText.rfind("Handling mode: 1 Channel\r\nIntegrity check: \r\n", 0), 0u);
}

// One line of a good file changed, and the result the import gives for it.
struct Refusal {
  // Label shown by SCOPED_TRACE for the case.
  const char* what;
  const char* file;
  // The text to change, which must occur exactly once in the file.
  const char* find;
  const char* replace;
  // The result string the import writes into its record.
  const char* result;
  // An empty value means the refusal is thrown as a plain string or as XVxfFixtureConverter, which
  // carry no reason to check.
  const char* because;  // part of the refusal's reason
};

// Each case changes one place of a good file. Class names are matched with their letter case, and
// cells and partners are read one-based, so the reasons quote the file's own numbers: Cell 65 lies
// outside cells 1 to 64, and OsbChannelIndex 99 names position 98.
const Refusal kRefusals[] = {
    {"missing version", "par-rgb.vxf", "Version=\"1\" ", "", "Error: ASSERT failed",
     "\"Version\" is missing"},
    {"missing identifier", "par-rgb.vxf", "Identifier=\"{5C1B0A2E-3D4F-4A6B-8C9D-0E1F2A3B4C5D}\" ", "",
     "Error: ASSERT failed", "\"Identifier\" is missing"},
    {"identifier that is no GUID", "par-rgb.vxf", "{5C1B0A2E-3D4F-4A6B-8C9D-0E1F2A3B4C5D}", "par-7",
     "Error: ASSERT failed", "is not a GUID"},
    {"unsupported class", "par-rgb.vxf", "<Class>Conventional</Class>", "<Class>Laser</Class>",
     "Unsupported Fixture", ""},
    {"class in other letter case", "moving-head.vxf", "<Class>Moving Head</Class>",
     "<Class>moving head</Class>", "Unsupported Fixture", ""},
    {"channel count mismatch", "par-rgb.vxf", "DmxChannels=\"7\"", "DmxChannels=\"8\"",
     "Error: ASSERT failed", "declares 8 channels and lays out 7"},
    {"comment inside a layout", "par-rgb.vxf", "<ChannelLayout>", "<ChannelLayout><!-- dimmer first -->",
     "Error: ASSERT failed", "is not a \"Channel\" element"},
    {"two strobe channels", "par-rgb.vxf", "<SetAuxColor1LightLevel StartLevel=\"0\" EndLevel=\"255\"/>",
     "<SetShutterStrobe StartLevel=\"0\" EndLevel=\"255\" ToStartLevelRate=\"1\" ToEndLevelRate=\"5\"/>",
     "Error: ASSERT failed", "several shutter-open or several strobe"},
    {"two shutter-open channels", "par-rgb.vxf",
     "<SetLightIntensityLevel StartLevel=\"0\" EndLevel=\"255\"/>",
     "<SetShutterOpen StartLevel=\"0\" EndLevel=\"255\"/>", "Error: ASSERT failed",
     "several shutter-open or several strobe"},
    {"aperture without cell count", "par-rgb.vxf", "<CellCount>1</CellCount>", "", "Error: ASSERT failed",
     "no \"CellCount\""},
    {"unknown filter GUID", "moving-head.vxf", "555555555502", "555555555599", "Error: Colour not found",
     "is not in the colour map"},
    {"duplicate wheel index", "moving-head.vxf", "<Wheel Index=\"2\"", "<Wheel Index=\"1\"",
     "Error: ASSERT failed", "is given twice"},
    {"unknown slot", "moving-head.vxf", "<Gobo Name=\"Star\"", "<Iris Name=\"Star\"", "Error: ASSERT failed",
     "is not \"Open\", \"Filter\" or \"Gobo\""},
    // One-based values are read as the number minus one; only one that would index outside its
    // table is refused, where it is used: a 16-bit partner past the layout or below it, a cell
    // outside the 64 bits of the cell mask.
    {"16-bit partner past the layout", "moving-head.vxf", "OsbChannelIndex=\"2\"", "OsbChannelIndex=\"99\"",
     "Error: ASSERT failed", "has no channel at position 98"},
    {"16-bit partner 0", "moving-head.vxf", "OsbChannelIndex=\"2\"", "OsbChannelIndex=\"0\"",
     "Error: ASSERT failed", "names no partner"},
    {"negative 16-bit partner", "moving-head.vxf", "OsbChannelIndex=\"2\"", "OsbChannelIndex=\"-3\"",
     "Error: ASSERT failed", "names no partner"},
    {"negative cell", "bar.vxf",
     "Name=\"Red 3\" Type=\"8Bit\"><SetRedLightLevel StartLevel=\"0\" EndLevel=\"255\" Cell=\"3\"",
     "Name=\"Red 3\" Type=\"8Bit\"><SetRedLightLevel StartLevel=\"0\" EndLevel=\"255\" Cell=\"-1\"",
     "Error: Cell out of range error", "serves cell -1, outside cells 1 to 64"},
    {"wheel position past the slots", "moving-head.vxf", "WheelIndex=\"1\" ToStartLevelPosition=\"3\"",
     "WheelIndex=\"1\" ToStartLevelPosition=\"7\"", "Error: ASSERT failed", "names no slot"},
    {"cell out of range", "bar.vxf",
     "Name=\"Red 3\" Type=\"8Bit\"><SetRedLightLevel StartLevel=\"0\" EndLevel=\"255\" Cell=\"3\"",
     "Name=\"Red 3\" Type=\"8Bit\"><SetRedLightLevel StartLevel=\"0\" EndLevel=\"255\" Cell=\"65\"",
     "Error: Cell out of range error", "serves cell 65, outside cells 1 to 64"},
    {"two channels for one cell", "bar.vxf",
     "Name=\"Red 3\" Type=\"8Bit\"><SetRedLightLevel StartLevel=\"0\" EndLevel=\"255\" Cell=\"3\"",
     "Name=\"Red 3\" Type=\"8Bit\"><SetRedLightLevel StartLevel=\"0\" EndLevel=\"255\" Cell=\"2\"",
     "Error: ASSERT failed", "serve cell 2"},
    {"fog output not first", "fog.vxf", "<Channel Name=\"Fog\"", "<Channel Name=\"Mist\"",
     "Error: ASSERT failed", "output channel is not the first"},
    {"one channel that is not white", "dimmer-white.vxf", "SetWhiteLightLevel", "SetRedLightLevel",
     "Error: ASSERT failed", "must set the white level"},
};

// A file that cannot be opened fails the test and gives empty contents.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// The hand-written file's document with every match of the pattern replaced.
QDomDocument EditedDocument(const char* name, const char* pattern, const char* replacement) {
  const std::string text = ReadAll(test::FixtureFile(name)).toStdString();
  QDomDocument document;
  // Text that does not parse fails the test and leaves the document empty.
  EXPECT_TRUE(document.setContent(
      QByteArray::fromStdString(std::regex_replace(text, std::regex(pattern), replacement))));
  return document;
}

// Writes the changed text of a good file to "changed.vxf" in the folder; its path.
QString WriteChanged(const QTemporaryDir& dir, const QByteArray& text) {
  // Every call writes to the same name, and Truncate drops any longer earlier contents.
  const QString path = dir.filePath(QStringLiteral("changed.vxf"));
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(text);
  return path;
}

// The fixture is the first element inside the file's root element.
QDomElement FirstFixture(const QDomDocument& document) {
  return document.documentElement().firstChildElement();
}

// Each change is checked twice: the import records the expected result, and a direct conversion
// throws with the expected reason.
TEST_F(VxfFixtureConverterTest, OneLineChangesAreRefused) {
  QTemporaryDir dir;
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.what);
    QByteArray text = ReadAll(test::FixtureFile(refusal.file));
    // Exactly one match, so the replace below changes only the intended place.
    ASSERT_EQ(text.count(refusal.find), 1) << "the change must be to exactly one place of " << refusal.file;
    text.replace(refusal.find, refusal.replace);
    const std::vector<VxfImportRecord> records = Import(WriteChanged(dir, text));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, refusal.result);
    EXPECT_FALSE(records[0].converted);
    EXPECT_FALSE(records[0].fixtureClass);

    // The refusal names its cause.
    QDomDocument document;
    // Converted again by hand to reach the exception's reason, which the record's result string
    // does not carry.
    ASSERT_TRUE(document.setContent(text));
    std::ostringstream log;
    try {
      // Header errors throw from the constructor and layout errors from Convert; both fall inside
      // the try.
      VxfFixtureConverter converter(FirstFixture(document), log);
      converter.Convert();
      // Reached only when neither the constructor nor Convert threw.
      ADD_FAILURE() << "the change was converted";
    } catch (const XVxfRead& error) {
      EXPECT_NE(error.Reason().find(refusal.because), std::string::npos) << error.Reason();
    } catch (const std::string& text) {
      EXPECT_STREQ(refusal.because, "") << text;
    } catch (const XVxfFixtureConverter&) {
      EXPECT_STREQ(refusal.because, "");
    }
  }
}

// One-based values ("Cell", "WheelIndex", "OsbChannelIndex", a wheel's "Index") are read as the
// number minus one, a text that is no number as 0, and the conversion's own steps decide: these
// changes of good files convert. An empty `definition` means: as the unchanged file.
TEST_F(VxfFixtureConverterTest, OneBasedValuesAreLeftToTheConversion) {
  // The second colour wheel's channel, listed under a wheel index the fixture has no wheel for,
  // stays unused and becomes the first leftover attribute.
  const char* colour2WithoutWheel =
      "mode \"Standard\" 13\n"
      " cell \"\": 1@8 \"Dimmer\" 3@0/1 \"Pan\" 4@2/3 \"Tilt\" 41@7 \"Shutter\" 2@4 \"Colour 1\" 8@6 \"Gobo\""
      " 6@9 \"Focus\" 17@11 \"Speed\" 20@10 \"Reset\" 82@5 \"Colour 2\" 83@12 \"Special\"\n";
  // Cases where the changed file still converts; find may match several places, and every one is
  // replaced.
  const struct {
    const char* what;
    const char* file;
    const char* find;  // every match is replaced
    const char* replace;
    const char* definition;
  } cases[] = {
      {"\"Cell\" 0 on every command of a single-cell fixture", "par-rgb.vxf", "EndLevel=\"255\"/>",
       "EndLevel=\"255\" Cell=\"0\"/>", ""},
      {"\"Cell\" that is no number on a single-cell fixture", "par-rgb.vxf", "EndLevel=\"255\"/>",
       "EndLevel=\"255\" Cell=\"first\"/>", ""},
      {"partner past the layout on an 8-bit channel", "moving-head.vxf", "<Channel Name=\"Dimmer\" Type=\"8Bit\">",
       "<Channel Name=\"Dimmer\" Type=\"8Bit\" OsbChannelIndex=\"99\">", ""},
      {"wheel \"Index\" 0: the channels of wheel 2 find no wheel", "moving-head.vxf", "<Wheel Index=\"2\"",
       "<Wheel Index=\"0\"", colour2WithoutWheel},
      {"\"WheelIndex\" 0: the channel names no wheel", "moving-head.vxf", "WheelIndex=\"2\"",
       "WheelIndex=\"0\"", colour2WithoutWheel},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray text = ReadAll(test::FixtureFile(c.file));
    // At least one match is enough here, because every match is replaced.
    ASSERT_GE(text.count(c.find), 1);
    text.replace(c.find, c.replace);
    const std::vector<VxfImportRecord> records = Import(WriteChanged(dir, text));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, "OK") << records[0].definitionText;
    ASSERT_TRUE(records[0].fixtureClass);
    const auto* fixture = static_cast<FixtureClass*>(records[0].fixtureClass.get());
    // An empty definition is compared with the unchanged file's description; Describe also
    // requires that file to convert with OK.
    const std::string expected = *c.definition == '\0' ? Describe(c.file) : c.definition;
    EXPECT_EQ(test::DescribeDefinition(fixture->definition), expected);
  }
}

// Channel offsets are 16-bit. A pan pair whose coarse byte lies at offset 0 and whose fine byte is
// the mode's 65537th channel must be refused, not cut to a pair on offset 0.
TEST_F(VxfFixtureConverterTest, PartnerPastTheLastDmxOffsetIsRefused) {
  // 65537 channels: coarse Pan first with its partner at 65537, 65535 filler channels, and the
  // fine channel last with its partner at 1.
  constexpr int kChannels = 65537;
  std::string mode = "<DmxMode Name=\"Wide\" DmxChannels=\"" + std::to_string(kChannels) + "\"><ChannelLayout>"
                     "<Channel Name=\"Pan\" Type=\"16BitMsb\" OsbChannelIndex=\"" + std::to_string(kChannels) +
                     "\"><Pan StartLevel=\"0\" EndLevel=\"255\"/></Channel>";
  // i runs from 1 to 65535, so 65535 fillers plus the two Pan channels make 65537.
  for (int i = 1; i < kChannels - 1; ++i) mode += "<Channel Name=\"c\" Type=\"8Bit\"/>";
  mode += "<Channel Name=\"Pan fine\" Type=\"16BitLsb\" OsbChannelIndex=\"1\"/></ChannelLayout></DmxMode>";
  // The mode goes in by plain splicing: a regular expression over megabytes is slow.
  std::string text = ReadAll(test::FixtureFile("dimmer-white.vxf")).toStdString();
  const std::size_t begin = text.find("<DmxMode");
  const std::string end = "</DmxMode>";
  // Replaces the text from the first <DmxMode through the end of the first </DmxMode> with the
  // wide mode.
  text.replace(begin, text.find(end) + end.size() - begin, mode);
  QDomDocument document;
  ASSERT_TRUE(document.setContent(QByteArray::fromStdString(text)));
  std::ostringstream log;
  try {
    VxfFixtureConverter converter(FirstFixture(document), log);
    converter.Convert();
    ADD_FAILURE() << "the mode was converted";
  } catch (const XVxfRead& error) {
    // The reason names both channels one-based, channel 1 and partner 65537, whose offset 65536
    // does not fit in 16 bits.
    EXPECT_NE(error.Reason().find("channel 1: its partner channel 65537 lies past the last DMX offset"),
              std::string::npos)
        << error.Reason();
  } catch (const std::string& text) {
    ADD_FAILURE() << "refused for another reason: " << text;
  }
}

// The decision for a fixture without "Aperture": one cell that throws no light.
TEST_F(VxfFixtureConverterTest, MissingApertureIsOneCellThatThrowsNoLight) {
  // [^] matches any character, newlines included, so the whole Aperture element is removed.
  const char* aperture = "<Aperture>[^]*</Aperture>";
  std::ostringstream log;
  {
    const QDomDocument document = EditedDocument("fog.vxf", aperture, "");
    VxfFixtureConverter converter(FirstFixture(document), log);
    // Without an aperture the converter assumes one cell and no light.
    EXPECT_EQ(converter.GetCellCount(), 1);
    EXPECT_FALSE(converter.ThrowsLight());
    const rw::ComPtr<FixtureClass> fixture = converter.Convert();
    ASSERT_TRUE(fixture);
    EXPECT_EQ(test::DescribeDefinition(fixture->definition),
              "mode \"2 Channel\" 2\n cell \"\": 60@0 \"Smoke\" 82@1 \"Fan\"\n");
  }
  {
    const QDomDocument document = EditedDocument("par-rgb.vxf", aperture, "");
    VxfFixtureConverter converter(FirstFixture(document), log);
    // The dry run must still succeed and place every channel.
    EXPECT_TRUE(converter.DryRun());
    EXPECT_TRUE(converter.UsesAllChannels());
    // Without the aperture's aux colours the amber channel is a leftover.
    EXPECT_NE(test::DescribeDefinition(converter.GetDefinition()).find("82@4 \"Amber\""), std::string::npos);
  }
}

TEST_F(VxfFixtureConverterTest, AuxColourNeedsItsNameElement) {
  // Removing the name element leaves the aux colour undeclared, so the list is empty.
  const QDomDocument document = EditedDocument("par-rgb.vxf", "<AuxColor1Name>Amber</AuxColor1Name>", "");
  std::ostringstream log;
  VxfFixtureConverter converter(FirstFixture(document), log);
  EXPECT_TRUE(converter.GetAuxColours().empty());
}

TEST_F(VxfFixtureConverterTest, AtmosphericCategoryWithLightUsesTheLightBuilders) {
  // With ThrowsLight on, the fog fixture gets the light builders, which take neither channel, so
  // Fog and Fan become leftovers 82 and 83 instead of Smoke.
  const QDomDocument document = EditedDocument("fog.vxf", "<ThrowsLight>False", "<ThrowsLight>True");
  std::ostringstream log;
  VxfFixtureConverter converter(FirstFixture(document), log);
  const rw::ComPtr<FixtureClass> fixture = converter.Convert();
  ASSERT_TRUE(fixture);
  EXPECT_EQ(test::DescribeDefinition(fixture->definition),
            "mode \"2 Channel\" 2\n cell \"\": 82@0 \"Fog\" 83@1 \"Fan\"\n");
}

TEST_F(VxfFixtureConverterTest, WheelTypesFollowTheirSlots) {
  // Wheel 1 has an empty Slots element, wheel 2 only open slots, wheel 3 open, filter and gobo
  // slots, and wheel 4 is named Prism.
  test::Snippet snippet(
      "<Fixture Identifier='{9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A}' Version='1' Brand='B' Name='N'>"
      "<Wheel Index='1'><Slots/></Wheel>"
      "<Wheel Index='2'><Slots><Open/><Open/></Slots></Wheel>"
      "<Wheel Index='3'><Slots><Open/><Filter Brand='B' Identifier='{11111111-2222-4333-8444-555555555501}'/>"
      "<Gobo Brand='B' Identifier='{22222222-3333-4444-8555-666666666601}'/></Slots></Wheel>"
      "<Wheel Index='4' Name='Prism'><Slots><Open/></Slots></Wheel>"
      "</Fixture>");
  std::ostringstream log;
  VxfFixtureConverter converter(snippet.Root(), log);
  ASSERT_EQ(converter.GetWheels().size(), 4u);
  // Empty or only open slots: gobo; filter and gobo slots: mixed; a wheel named "Prism": prism.
  EXPECT_EQ(converter.GetWheelType(0), kWheelTypeGobo);
  EXPECT_EQ(converter.GetWheelType(1), kWheelTypeGobo);
  EXPECT_EQ(converter.GetWheelType(2), kWheelTypeMixed);
  EXPECT_EQ(converter.GetWheelType(3), kWheelTypePrism);
  // The filter slot's colour is looked up by its brand and identifier.
  EXPECT_EQ(converter.GetWheels().at(2)->mSlots[1].mColour, QColor(255, 0, 0));
  EXPECT_TRUE(converter.GetWheels().at(3)->mPrism);
  // No DMX mode: nothing to convert and nothing logged.
  EXPECT_FALSE(converter.Convert());
  EXPECT_TRUE(log.str().empty());
  EXPECT_FALSE(converter.UsesAllChannels());

  test::Snippet noSlots(
      "<Fixture Identifier='{9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A}' Version='1' Brand='B' Name='N'>"
      "<Wheel Index='1'/></Fixture>");
  // A wheel without a Slots element is refused when the converter is built, as a plain string.
  EXPECT_THROW(VxfFixtureConverter(noSlots.Root(), log), std::string);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// A "Conventional" fixture of the cells around the channels of one mode.
std::string OneModeFixture(int channels, const std::string& layout, int cells = 1) {
  // A Conventional Par fixture with one mode "M" whose aperture throws light and has the given
  // cell count.
  return "<Fixture Identifier='{9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A}' Version='1' Brand='B' Name='N'>"
         "<Class>Conventional</Class><Category>Par</Category>"
         "<Aperture><ThrowsLight>True</ThrowsLight><CellCount>" +
         std::to_string(cells) + "</CellCount></Aperture><DmxMode Name='M' DmxChannels='" +
         std::to_string(channels) + "'><ChannelLayout>" + layout + "</ChannelLayout></DmxMode></Fixture>";
}

// An 8-bit channel with one command over 0..255, with a Cell attribute only when cell is given.
std::string Channel(const char* name, const char* command, const char* cell = nullptr) {
  const std::string cellAttribute = cell ? std::string(" Cell='") + cell + "'" : std::string();
  return std::string("<Channel Name='") + name + "' Type='8Bit'><" + command +
         " StartLevel='0' EndLevel='255'" + cellAttribute + "/></Channel>";
}

TEST(VxfModeConversionTest, CellsWithTheirOwnChannelsGetThemInCellOrder) {
  std::string layout;
  // Cell 2's channels come first in the layout, at offsets 0..5, and cell 1's at 6..11.
  for (const char* cell : {"2", "1"}) {
    layout += Channel("Dimmer", "SetLightIntensityLevel", cell) + Channel("Red", "SetRedLightLevel", cell) +
              Channel("Green", "SetGreenLightLevel", cell) + Channel("Blue", "SetBlueLightLevel", cell) +
              Channel("Pan", "Pan", cell) + Channel("Tilt", "Tilt", cell);
  }
  test::Snippet snippet(OneModeFixture(12, layout, 2));
  std::ostringstream log;
  VxfFixtureConverter converter(snippet.Root(), log);
  ASSERT_TRUE(converter.Convert()) << log.str();
  // Every channel serves one cell, so no master cell is made.
  EXPECT_EQ(
      test::DescribeDefinition(converter.GetDefinition()),
      "mode \"M\" 12\n"
      " cell \"\": 1@6 \"Dimmer\" 14@7 \"Red\" 15@8 \"Green\" 16@9 \"Blue\" 3@10 \"Pan\" 4@11 \"Tilt\"\n"
      " cell \"\": 1@0 \"Dimmer\" 14@1 \"Red\" 15@2 \"Green\" 16@3 \"Blue\" 3@4 \"Pan\" 4@5 \"Tilt\"\n");
}

TEST(VxfModeConversionTest, WhiteBesideColourKeepsItsOwnType) {
  test::Snippet snippet(
      OneModeFixture(4, Channel("R", "SetRedLightLevel") + Channel("G", "SetGreenLightLevel") +
                            Channel("B", "SetBlueLightLevel") + Channel("W", "SetWhiteLightLevel")));
  std::ostringstream log;
  VxfFixtureConverter converter(snippet.Root(), log);
  ASSERT_TRUE(converter.Convert());
  // With red, green and blue beside it, the white channel keeps type 87 instead of becoming
  // intensity.
  EXPECT_EQ(test::DescribeDefinition(converter.GetDefinition()),
            "mode \"M\" 4\n cell \"\": 14@0 \"R\" 15@1 \"G\" 16@2 \"B\" 87@3 \"W\"\n");
}

TEST(VxfModeConversionTest, MoreChannelsOfAClassThanItsTypesAreRefused) {
  std::string focus;
  for (int i = 0; i < 4; ++i) focus += Channel("Focus", "SetFocusLevel");
  test::Snippet four(OneModeFixture(5, Channel("Dimmer", "SetLightIntensityLevel") + focus));
  std::ostringstream log;
  VxfFixtureConverter converter(four.Root(), log);
  ASSERT_TRUE(converter.Convert());
  // The four focus channels take the class's four types in turn: 6, 50, 51, 52.
  EXPECT_EQ(test::DescribeDefinition(converter.GetDefinition()),
            "mode \"M\" 5\n cell \"\": 1@0 \"Dimmer\" 6@1 \"Focus\" 50@2 \"Focus\" 51@3 \"Focus\" 52@4 "
            "\"Focus\"\n");

  test::Snippet five(OneModeFixture(
      6, Channel("Dimmer", "SetLightIntensityLevel") + focus + Channel("Focus", "SetFocusLevel")));
  // The fifth focus channel has no type left, so the conversion is refused.
  const std::string reason = test::RefusalOf([&] { VxfFixtureConverter(five.Root(), log).Convert(); });
  EXPECT_NE(reason.find("more than its 4 attribute types"), std::string::npos) << reason;
}

TEST(VxfModeConversionTest, LeftoverChannelsRunOutAfterTwentyNine) {
  std::string layout;
  // 29 Custom channels are all placed as leftovers; a 30th is refused.
  for (int i = 0; i < 29; ++i) layout += Channel("Effect", "Custom");
  test::Snippet fits(OneModeFixture(29, layout));
  std::ostringstream log;
  VxfFixtureConverter converter(fits.Root(), log);
  ASSERT_TRUE(converter.Convert());
  EXPECT_TRUE(converter.UsesAllChannels());
  test::Snippet over(OneModeFixture(30, layout + Channel("Effect", "Custom")));
  const std::string reason = test::RefusalOf([&] { VxfFixtureConverter(over.Root(), log).Convert(); });
  EXPECT_NE(reason.find("more than 29 leftover channels"), std::string::npos) << reason;
}

}  // namespace
}  // namespace kel
