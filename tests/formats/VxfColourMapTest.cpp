// The VXF colour filter map: its file byte for byte, corrupt files, lookups and the builder over
// colour-filter files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "formats/vxf/VxfColourMap.h"

namespace kel {
namespace {

// kRed's GUID is the same 16 bytes as the GUID in kOneEntry, so lookups by kRed find that entry.
const QUuid kRed(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"));
const QUuid kBlue(QStringLiteral("{fedcba98-7654-3210-fedc-ba9876543210}"));

// One entry: the count, the GUID in RFC 4122 byte order, and "#ff8000" as a byte length and
// big-endian UTF-16.
const QByteArray kOneEntry = QByteArray::fromHex(
    "00000001"                          // count 1
    "0123456789abcdef0123456789abcdef"  // GUID
    "0000000e"                          // 14 bytes of text
    "0023006600660038003000300030");    // "#ff8000"

QByteArray Concat(std::initializer_list<const char*> hexParts) {
  QByteArray bytes;
  for (const char* part : hexParts) bytes += QByteArray::fromHex(part);
  return bytes;
}

// Loads from an in-memory buffer through the QIODevice overload of Load, so corrupt inputs need no
// files.
bool LoadBytes(const QByteArray& bytes, std::string& error) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return VxfColourMap::Load(buffer, error);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// The map is shared static state, so it is cleared before and after each test to keep entries from
// passing between tests.
class VxfColourMapTest : public testing::Test {
 protected:
  void SetUp() override { VxfColourMap::Clear(); }
  void TearDown() override { VxfColourMap::Clear(); }

  QString Path(const char* name) const { return mDir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir mDir;
};

TEST_F(VxfColourMapTest, OneEntryLoadsAndSavesByteExact) {
  // The size is 4 bytes of count + 16 of GUID + 4 of length + 14 of text = 38.
  ASSERT_EQ(kOneEntry.size(), 38);
  WriteFile(Path("LTColourMap.bin"), kOneEntry);
  std::string error;
  ASSERT_TRUE(VxfColourMap::Load(Path("LTColourMap.bin"), error)) << error;
  ASSERT_EQ(VxfColourMap::Entries().size(), 1u);
  EXPECT_EQ(VxfColourMap::Entries().begin()->second, QStringLiteral("#ff8000"));
  QColor colour;
  ASSERT_TRUE(VxfColourMap::Lookup(kRed, colour));
  // The stored text "#ff8000" becomes red 0xff = 255, green 0x80 = 128 and blue 0x00 = 0.
  EXPECT_EQ(colour, QColor(255, 128, 0));

  // Serialise and Save must reproduce the loaded bytes exactly.
  EXPECT_EQ(VxfColourMap::Serialise(), kOneEntry);
  ASSERT_TRUE(VxfColourMap::Save(Path("copy.bin"), error)) << error;
  EXPECT_EQ(ReadFile(Path("copy.bin")), kOneEntry);
}

TEST_F(VxfColourMapTest, EmptyMapsAndMissingFiles) {
  std::string error;
  ASSERT_TRUE(LoadBytes(QByteArray::fromHex("00000000"), error)) << error;
  EXPECT_TRUE(VxfColourMap::Entries().empty());
  QColor colour(1, 2, 3);
  EXPECT_FALSE(VxfColourMap::Lookup(kRed, colour));
  EXPECT_EQ(colour, QColor(1, 2, 3));  // untouched

  ASSERT_TRUE(LoadBytes(kOneEntry, error));
  // A failed load still empties the table: the entry loaded just before is gone, and the error
  // names the open failure.
  EXPECT_FALSE(VxfColourMap::Load(Path("missing.bin"), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  EXPECT_TRUE(VxfColourMap::Entries().empty());  // loading empties the table first
}

// Two entries carry the same GUID. The map keeps one entry, holding the second text.
TEST_F(VxfColourMapTest, LaterEntryOfTheSameGuidWins) {
  const QByteArray bytes = Concat({"00000002", "0123456789abcdef0123456789abcdef", "00000004", "00230031",
                                   "0123456789abcdef0123456789abcdef", "00000004", "00230032"});
  std::string error;
  ASSERT_TRUE(LoadBytes(bytes, error)) << error;
  ASSERT_EQ(VxfColourMap::Entries().size(), 1u);
  EXPECT_EQ(VxfColourMap::Entries().at(kRed), QStringLiteral("#2"));
}

// The "huge count" message cites 24 bytes because that file has 4 + 16 + 4 bytes. The text errors
// count entries from 1. The odd length of 3 cannot hold whole UTF-16 units.
TEST_F(VxfColourMapTest, CorruptFilesFailCleanly) {
  const char* guid = "0123456789abcdef0123456789abcdef";
  const struct {
    const char* name;
    QByteArray bytes;
    const char* errorHas;
  } cases[] = {
      {"empty", QByteArray(), "too short"},
      {"half a count", QByteArray::fromHex("0000"), "too short"},
      {"negative count", Concat({"ffffffff", guid, "00000000"}), "negative"},
      {"huge count", Concat({"7fffffff", guid, "00000000"}), "more than its 24 bytes"},
      {"count beyond the entries", Concat({"00000002", guid, "00000000", "00000000"}), "more than"},
      {"cut inside a GUID", Concat({"00000001", "0123456789abcdef0123"}), "more than"},
      {"cut inside a text length", Concat({"00000001", guid, "0000"}), "more than"},
      {"odd text length", Concat({"00000001", guid, "00000003", "002300"}), "entry 1"},
      {"text longer than the file", Concat({"00000001", guid, "7ffffff0", "0023"}), "entry 1"},
  };
  for (const auto& c : cases) {
    std::string error;
    // A good map is loaded first in each case, so the emptiness check proves the failed load
    // discards it.
    ASSERT_TRUE(LoadBytes(kOneEntry, error));
    EXPECT_FALSE(LoadBytes(c.bytes, error)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(VxfColourMap::Entries().empty()) << c.name << ": nothing of a corrupt map is kept";
  }

  // Every shorter prefix of a good two-entry map fails; the whole map loads.
  const QByteArray good =
      Concat({"00000002", guid, "00000004", "00230031", "fedcba9876543210fedcba9876543210", "ffffffff"});
  // Every prefix, from zero bytes up to one byte short, must be refused.
  for (int length = 0; length < good.size(); ++length) {
    std::string error;
    EXPECT_FALSE(LoadBytes(good.left(length), error)) << length;
  }
  std::string error;
  ASSERT_TRUE(LoadBytes(good, error)) << error;
  EXPECT_EQ(VxfColourMap::Entries().size(), 2u);
  EXPECT_TRUE(VxfColourMap::Entries().at(kBlue).isNull());  // a null text stays null
}

TEST_F(VxfColourMapTest, SaveReplacesWholeOrReportsFailure) {
  std::string error;
  ASSERT_TRUE(LoadBytes(kOneEntry, error));
  // Saving into a folder that does not exist fails with an error message.
  EXPECT_FALSE(VxfColourMap::Save(Path("no-such-folder/LTColourMap.bin"), error));
  EXPECT_FALSE(error.empty());

  // The old file is longer than the new map. The save must leave exactly the map's bytes with no
  // trailing remainder, and no other file in the folder.
  WriteFile(Path("LTColourMap.bin"), QByteArray("an older, longer map file"));
  ASSERT_TRUE(VxfColourMap::Save(Path("LTColourMap.bin"), error)) << error;
  EXPECT_EQ(ReadFile(Path("LTColourMap.bin")), kOneEntry);
  EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("LTColourMap.bin")});
}

// Wraps one Filter element with the given attributes and children in a FilterColour root.
std::string FilterFile(const std::string& filterAttributes, const std::string& children) {
  return "<?xml version=\"1.0\"?>\n<FilterColour>\n  <Filter " + filterAttributes + ">" + children +
         "</Filter>\n</FilterColour>\n";
}
// The identifier is upper case and in braces, yet it parses to the same QUuid as kRed.
const std::string kRedFilter =
    R"(Identifier="{01234567-89AB-CDEF-0123-456789ABCDEF}" Brand="Lee" Name="Primary Red" Code="106")";

TEST_F(VxfColourMapTest, FilterFiles) {
  const struct {
    const char* name;
    std::string text;
    bool taken;
    const char* colour;  // of kRed afterwards, null when none
  } cases[] = {
      {"a filter", FilterFile(kRedFilter, "<Color>ff0000</Color>"), true, "#ff0000"},
      {"first of two colours",
       FilterFile(kRedFilter, "<Code>x</Code><Color>ee0000</Color><Color>00ff00</Color>"), true, "#ee0000"},
      {"GUID without braces",
       FilterFile(R"(Identifier="01234567-89ab-cdef-0123-456789abcdef" Brand="Lee")",
                  "<Color>dd0000</Color>"),
       true, "#dd0000"},
      {"no element at all", "<FilterColour><!-- empty --></FilterColour>", true, nullptr},
      {"first element is no filter",
       "<FilterColour><Note/><Filter " + kRedFilter + "><Color>ff0000</Color></Filter></FilterColour>", false,
       nullptr},
      {"no identifier", FilterFile(R"(Brand="Lee")", "<Color>ff0000</Color>"), false, nullptr},
      {"no brand",
       FilterFile(R"(Identifier="{01234567-89AB-CDEF-0123-456789ABCDEF}")", "<Color>ff0000</Color>"), false,
       nullptr},
      {"identifier is no GUID", FilterFile(R"(Identifier="red" Brand="Lee")", "<Color>ff0000</Color>"), false,
       nullptr},
      {"no colour", FilterFile(kRedFilter, "<Colour>ff0000</Colour>"), false, nullptr},
      {"not XML", "<FilterColour><Filter", false, nullptr},
  };
  // The map is cleared per case, so each result comes from this file alone.
  for (const auto& c : cases) {
    VxfColourMap::Clear();
    WriteFile(Path("filter.vxf"), QByteArray::fromStdString(c.text));
    QFile file(Path("filter.vxf"));
    // The first Color child is taken and stored with a "#" in front. A GUID without braces is
    // accepted. A root with no element counts as taken but adds nothing. A missing Identifier, a
    // missing Brand, an unparsable GUID, a missing Color or a first element other than Filter is
    // refused.
    EXPECT_EQ(VxfColourMap::ProcessFile(file), c.taken) << c.name;
    // ProcessFile closes the file whether or not it took it.
    EXPECT_FALSE(file.isOpen()) << c.name;
    const auto found = VxfColourMap::Entries().find(kRed);
    if (c.colour == nullptr) {
      EXPECT_TRUE(VxfColourMap::Entries().empty()) << c.name;
    } else {
      ASSERT_NE(found, VxfColourMap::Entries().end()) << c.name;
      EXPECT_EQ(found->second.toStdString(), c.colour) << c.name;
    }
  }
  QFile missing(Path("missing.vxf"));
  // A file that cannot be opened is not taken.
  EXPECT_FALSE(VxfColourMap::ProcessFile(missing));
}

// Of the names below, only a.vxf, B.vxf and c.vxf add entries. The not-XML d.vxf, the .txt file
// and the folder named sub.vxf add none, which leaves 3 entries.
TEST_F(VxfColourMapTest, FolderScanBuildsTheMap) {
  QDir dir(mDir.path());
  ASSERT_TRUE(dir.mkdir(QStringLiteral("filters")));
  ASSERT_TRUE(dir.cd(QStringLiteral("filters")));
  const auto write = [&](const char* name, const std::string& text) {
    WriteFile(dir.filePath(QString::fromLatin1(name)), QByteArray::fromStdString(text));
  };
  write("a.vxf", FilterFile(kRedFilter, "<Color>ff0000</Color>"));
  write("B.vxf", FilterFile(R"(Identifier="{fedcba98-7654-3210-fedc-ba9876543210}" Brand="Rosco")",
                            "<Color>0000ff</Color>"));
  write("c.vxf", FilterFile(R"(Identifier="{00000000-0000-0000-0000-00000000000c}" Brand="Rosco")",
                            "<Color>00ff00</Color>"));
  write("d.vxf", "not a filter file");
  write("e.txt", FilterFile(R"(Identifier="{00000000-0000-0000-0000-00000000000e}" Brand="Rosco")",
                            "<Color>123456</Color>"));
  ASSERT_TRUE(dir.mkdir(QStringLiteral("sub.vxf")));

  VxfColourMap::ProcessDir(dir);
  ASSERT_EQ(VxfColourMap::Entries().size(), 3u);
  QColor colour;
  ASSERT_TRUE(VxfColourMap::Lookup(kBlue, colour));
  EXPECT_EQ(colour, QColor(0, 0, 255));

  // Saved and loaded again: the same three entries, 4 + 3 x (16 + 4 + 2 x 7) bytes.
  std::string error;
  ASSERT_TRUE(VxfColourMap::Save(Path("LTColourMap.bin"), error)) << error;
  // Each colour has 7 characters of UTF-16, so 4 + 3 × 34 = 106 bytes.
  EXPECT_EQ(ReadFile(Path("LTColourMap.bin")).size(), 4 + 3 * (16 + 4 + 2 * 7));
  const auto before = VxfColourMap::Entries();
  VxfColourMap::Clear();
  ASSERT_TRUE(VxfColourMap::Load(Path("LTColourMap.bin"), error)) << error;
  EXPECT_EQ(VxfColourMap::Entries(), before);
}

}  // namespace
}  // namespace kel
