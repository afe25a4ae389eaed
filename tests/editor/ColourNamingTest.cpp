// The compiled-in colour-name table, its generator's checks, and naming colours by it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "editor/colour/ColourNameTable.h"
#include "editor/colour/ColourNaming.h"
#include "support/TestSupport.h"

namespace {

TEST(ColourNameTable, HoldsItsFixedRowsAndInvariants) {
  // The positional checks below index the table directly, so the count is asserted first; a
  // shorter table would otherwise be read past its end.
  ASSERT_EQ(ColourNameTableCount, 1566);
  const struct {
    int position;
    const char* code;
    const char* name;
  } fixed[] = {
      {0, "#000000", "Black"},
      {1, "#000080", "Navy Blue"},
      {2, "#0000C8", "Dark Blue"},
      {3, "#0000FF", "Blue"},
      {4, "#000741", "Stratos"},
      {28, "#008080", "Teal"},
      {35, "#00FF00", "Green"},
      {37, "#00FFFF", "Cyan / Aqua"},
      {153, "#1C7C7D", "Elm"},
      {288, "#3D0C02", "Bean  "},
      {578, "#7B7C94", "Waterloo "},
      {603, "#800000", "Maroon"},
      {611, "#808080", "Gray"},
      {712, "#9678B6", "Purple Mountain's Majesty"},
      {933, "#C0C0C0", "Silver"},
      {1434, "#FF0000", "Red"},
      {1437, "#FF00FF", "Magenta / Fuchsia"},
      {1482, "#FFC0CB", "Pink"},
      {1560, "#FFFF00", "Yellow"},
      {1561, "#FFFF66", "Laser Lemon"},
      {1562, "#FFFF99", "Pale Canary"},
      {1563, "#FFFFB4", "Portafino"},
      {1564, "#FFFFF0", "Ivory"},
      {1565, "#FFFFFF", "White"},
  };
  for (const auto& row : fixed) {
    // The trace carries the position, so a mismatch names the fixed row that moved.
    SCOPED_TRACE(row.position);
    EXPECT_EQ(ColourNameTable[row.position].first, row.code);
    EXPECT_EQ(ColourNameTable[row.position].second, row.name);
  }

  // Each row's name goes into the set, and the longest length seen is kept to prove the
  // 25-character limit is actually reached.
  std::set<std::string> names;
  std::size_t longest = 0;
  // Starting at -1 lets the first code, #000000 with value 0, pass the strictly-greater check.
  long previous = -1;
  for (int i = 0; i < ColourNameTableCount; ++i) {
    const auto& [code, name] = ColourNameTable[i];
    SCOPED_TRACE(code);
    ASSERT_EQ(code.size(), 7u);
    ASSERT_EQ(code[0], '#');
    // Only upper-case hex digits may follow the '#'; for example "#00000a" fails here, which
    // matches the generator refusing the same row below.
    ASSERT_EQ(code.find_first_not_of("0123456789ABCDEF", 1), std::string::npos);
    // The six digits are read as base 16 so that codes compare as numbers; for example "#000080"
    // gives 128 and "#0000C8" gives 200, so table order must be numeric order.
    const long value = std::stol(code.substr(1), nullptr, 16);
    EXPECT_GT(value, previous) << "strictly ascending codes";
    previous = value;
    EXPECT_GE(name.size(), 3u);
    EXPECT_LE(name.size(), 25u);
    // The doubled blank is allowed only for that one name, which is also pinned as a fixed row
    // above; every other name uses single blanks.
    EXPECT_TRUE(name.find("  ") == std::string::npos || name == "Bean  ")
        << "words separated by one blank: " << name;
    // set::insert reports false in .second when the name is already there, which is how a repeat
    // is caught.
    EXPECT_TRUE(names.insert(name).second) << "repeated name " << name;
    longest = std::max(longest, name.size());
  }
  // The bound must be reached, not just respected; row 712's name is exactly 25 characters.
  EXPECT_EQ(longest, 25u);
}

TEST(ColourNameTable, GeneratorRefusesBadRows) {
  // Every case writes its CSV under the test home and runs the generator script in CMake's script
  // mode; both the exit status and whether an output file appears must agree with accepted.
  const std::filesystem::path dir = std::filesystem::path(rw::test::TestHome()) / "colour-table";
  std::filesystem::create_directories(dir);
  const struct {
    const char* what;
    const char* csv;
    bool accepted;
  } cases[] = {
      {"good", "code,name\n#000000,\"Black\"\n#FFFFFF,\"White\"\n", true},
      {"no header", "#000000,\"Black\"\n", false},
      {"lower-case digits", "code,name\n#00000a,\"Black\"\n", false},
      {"descending", "code,name\n#FFFFFF,\"White\"\n#000000,\"Black\"\n", false},
      {"same code twice", "code,name\n#000000,\"Black\"\n#000000,\"Ink\"\n", false},
      {"same name twice", "code,name\n#000000,\"Black\"\n#000001,\"Black\"\n", false},
      {"name too short", "code,name\n#000000,\"Bk\"\n", false},
      {"name too long", "code,name\n#000000,\"Black Black Black Black Bla\"\n", false},
      {"unquoted name", "code,name\n#000000,Black\n", false},
      {"quote in the name", "code,name\n#000000,\"Bl\"ack\"\n", false},
      {"not ASCII", "code,name\n#000000,\"Blä ck\"\n", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path csv = dir / ("in" + std::to_string(n) + ".csv");
    // n is advanced only here, after the input path has used it, so each case's input and output
    // share one number.
    const std::filesystem::path out = dir / ("out" + std::to_string(n++) + ".cpp");
    // Binary mode writes the "\n" line endings byte for byte on every platform.
    std::ofstream(csv, std::ios::binary) << c.csv;
    const std::string command = std::string("\"") + RW_CMAKE_COMMAND + "\" -DCSV=\"" + csv.string() +
                                "\" -DOUT=\"" + out.string() + "\" -P \"" + RW_COLOUR_TABLE_SCRIPT +
                                "\" >/dev/null 2>&1";
    // A refused row must give a non-zero status, so rejection is checked as strictly as
    // acceptance.
    EXPECT_EQ(std::system(command.c_str()) == 0, c.accepted);
    // A refused table must also leave no output file behind.
    EXPECT_EQ(std::filesystem::exists(out), c.accepted);
  }
}

// The search always runs over the shared table map. found is optional because some callers only
// want the name.
QString NameOf(const QColor& colour, bool* found = nullptr) {
  bool wasFound = false;
  QString name;
  NearestColourName(GetColourNameMap(), colour, wasFound, name);
  if (found != nullptr) *found = wasFound;
  return name;
}

// The cases cover exact table colours and a near colour such as (254, 0, 0), one step below Red's
// red channel. Both must report found and the table's name.
TEST(ColourNaming, ExactAndNearestNames) {
  const struct {
    QColor colour;
    const char* name;
  } cases[] = {
      {QColor(255, 0, 0), "Red"},
      {QColor(0, 255, 0), "Green"},
      {QColor(0, 0, 255), "Blue"},
      {QColor(255, 255, 0), "Yellow"},
      {QColor(0, 255, 255), "Cyan / Aqua"},
      {QColor(255, 0, 255), "Magenta / Fuchsia"},
      {QColor(128, 128, 128), "Gray"},
      {QColor(0xFF, 0xBF, 0x00), "Amber"},
      {QColor(254, 0, 0), "Red"},
      {QColor(0x12, 0x34, 0x56), "Nile Blue"},
      {QColor(QStringLiteral("#3D0C02")), "Bean  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool found = false;
    EXPECT_EQ(NameOf(c.colour, &found), QString::fromLatin1(c.name));
    EXPECT_TRUE(found);
  }
  // Equal addresses show that every call returns the same map object.
  EXPECT_EQ(&GetColourNameMap(), &GetColourNameMap()) << "built once";
  // One entry per table row; this works only because the name check above found every name
  // distinct.
  EXPECT_EQ(GetColourNameMap().size(), 1566u);
}

TEST(ColourNaming, AnotherColourSpecificationIsOnlyANearMatch) {
  // toHsv keeps the colour but changes its spec, so QColor equality with the stored RGB Red fails
  // while the nearest search still lands on Red.
  const QColor hsvRed = QColor(255, 0, 0).toHsv();
  const ColourNameMap& map = GetColourNameMap();
  EXPECT_FALSE(map.at(QStringLiteral("Red")).colour == hsvRed);
  EXPECT_EQ(NameOf(hsvRed), QStringLiteral("Red"));
}

TEST(ColourNaming, EqualDistancesKeepTheFirstInNameOrder) {
  ColourNameMap map;
  // "A" (red 10) and "B" (red 30) are both 10 away from (20, 0, 0). B is inserted first, so the
  // winner is decided by the map's key order rather than by insertion order.
  for (const char* name : {"B", "A"}) {
    NamedColour entry;
    entry.colour = QColor(name[0] == 'A' ? 10 : 30, 0, 0);
    // The nearest search compares the stored y, u and v, so each entry must be weighed before it
    // is inserted.
    WeighColourChannels(entry.colour, entry.y, entry.u, entry.v);
    map[QString::fromLatin1(name)] = entry;
  }
  bool found = false;
  QString name;
  NearestColourName(map, QColor(20, 0, 0), found, name);
  EXPECT_TRUE(found);
  EXPECT_EQ(name, QStringLiteral("A"));
  // An empty map gives found false and the fallback name.
  NearestColourName(ColourNameMap(), QColor(20, 0, 0), found, name);
  EXPECT_FALSE(found);
  EXPECT_EQ(name, QStringLiteral("Not Known"));
}

TEST(ColourNaming, Bt601Components) {
  double y = 0, u = 0, v = 0;
  // With BT.601, white has luma 1. The chroma weights sum to about zero (for u, 0.436 − 0.14713 −
  // 0.28886 = 0.00001), hence the 1e-4 tolerance.
  WeighColourChannels(QColor(255, 255, 255), y, u, v);
  EXPECT_NEAR(y, 1.0, 1e-12);
  EXPECT_NEAR(u, 0.0, 1e-4);
  EXPECT_NEAR(v, 0.0, 1e-4);
  // For pure blue each component equals its blue coefficient: y 0.114, u 0.436, v −0.10001.
  WeighColourChannels(QColor(0, 0, 255), y, u, v);
  EXPECT_DOUBLE_EQ(y, 0.114);
  EXPECT_DOUBLE_EQ(u, 0.436);
  EXPECT_DOUBLE_EQ(v, -0.10001);
}

}  // namespace
