// The VXF command type table, the command classes and the class-picking rules.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formats/vxf/CommandTypeTable.h"

namespace kel {
namespace {

// The shared table from Get is checked at sampled ids in both directions, then over the whole
// range 0 to 88, where each id must map to a name that maps back to that id.
TEST(CommandTypeTableTest, NamesAndIds) {
  const CommandTypeTable& table = CommandTypeTable::Get();
  const struct {
    std::int32_t id;
    const char* name;
  } rows[] = {{0, "SetLightIntensityLevel"},
              {19, "SetLightTargetColorTemperatureLevel"},
              {27, "SetCTBFlagLevel"},
              {43, "SetShutterOpen"},
              {46, "SetShutterStrobe"},
              {54, "SetWheelPosition"},
              {62, "SetWheelFrameSpeed"},
              {65, "Pan"},
              {72, "SetMotionSpeed"},
              {85, "Reserved"},
              {88, "Macro"}};
  for (const auto& row : rows) {
    EXPECT_EQ(table.IdToName(row.id).toStdString(), row.name);
    EXPECT_EQ(table.NameToId(QString::fromLatin1(row.name)), row.id);
  }
  // Every id has its own name, and the name leads back to the id.
  std::set<QString> names;
  for (std::int32_t id = 0; id < 89; ++id) {
    names.insert(table.IdToName(id));
    EXPECT_EQ(table.NameToId(table.IdToName(id)), id);
  }
  // Collecting 89 distinct names from 89 ids proves that no two ids share a name. None of them may
  // be the "Unknown" that unmapped ids get.
  EXPECT_EQ(names.size(), 89u);
  EXPECT_FALSE(names.count(QStringLiteral("Unknown")));
}

TEST(CommandTypeTableTest, UnknownNamesAndIds) {
  const CommandTypeTable& table = CommandTypeTable::Get();
  // Name lookup is exact. A change of case, a trailing space, an empty name or a name outside the
  // table all give 89, one past the last known id 88.
  for (const char* name : {"setlightintensitylevel", "SETSHUTTEROPEN", "Pan ", "", "Channel"}) {
    EXPECT_EQ(table.NameToId(QString::fromLatin1(name)), 89) << name;
  }
  // Ids outside 0 to 88, whether one past the end, negative or large, read back as "Unknown".
  for (const std::int32_t id : {89, -1, 1000}) EXPECT_EQ(table.IdToName(id), QStringLiteral("Unknown"));
}

TEST(CommandTypeTableTest, RegisterReplacesBothDirections) {
  // This is a table of its own rather than the one from Get, so the registrations below only touch
  // this object.
  CommandTypeTable table;
  table.Register("Pan", 65);
  // Registering a name again moves its id, and registering an id again moves its name. Neither
  // removes the other direction's old entry, so 65 still reads "Pan" while "Pan" reads 66.
  table.Register("Pan", 66);
  EXPECT_EQ(table.NameToId(QStringLiteral("Pan")), 66);
  table.Register("Tilt", 66);
  EXPECT_EQ(table.IdToName(66), QStringLiteral("Tilt"));
  EXPECT_EQ(table.IdToName(65), QStringLiteral("Pan"));  // the old reverse entry stays
}

TEST(CommandClassTest, ClassOfEveryType) {
  // One character per command type 0 to 88: its class, or '-' for none.
  const std::string classes =
      "----------------------------------"  // 0-33
      "222333111"                           // 34-42 iris, zoom, focus
      "5555"                                // 43-46 shutter
      "-----"                               // 47-51
      "00000"                               // 52-56 wheel
      "--"                                  // 57-58
      "7777"                                // 59-62 wheel frame
      "---------"                           // 63-71
      "8"                                   // 72 motion speed
      "---"                                 // 73-75
      "4444"                                // 76-79 lamp
      "--------"                            // 80-87
      "6";                                  // 88 macro
  ASSERT_EQ(classes.size(), 89u);
  for (std::int32_t type = 0; type < 89; ++type) {
    // A '-' becomes kNoCommandClass and a digit becomes its value. For example, the '5' at type 43
    // expects class 5.
    const int expected = classes[type] == '-' ? kNoCommandClass : classes[type] - '0';
    EXPECT_EQ(CommandClassOfType(type), expected) << "type " << type;
  }
  // Types outside 0 to 88, including negative ones, have no class.
  for (const std::int32_t type : {89, -1, 255}) EXPECT_EQ(CommandClassOfType(type), kNoCommandClass);
}

// Builds a histogram from (index, count) pairs. The value-initialised array leaves every unnamed
// index at zero.
ClassHistogram Counts(std::initializer_list<std::pair<int, std::uint32_t>> entries) {
  ClassHistogram counts{};
  for (const auto& [index, count] : entries) counts[index] = count;
  return counts;
}

// Index 9 holds commands in no class. A single class is picked when its share is above half. Wheel
// (0) and wheel frame (7) are counted together, need above 70 percent and pick class 0: 4 + 4 of
// 10 is 80 and passes, while 3 + 4 of 10 is 70 and fails.
TEST(CommandClassTest, PickingRules) {
  const struct {
    const char* name;
    ClassHistogram counts;
    bool picked;
    int pickedClass;
  } cases[] = {
      {"6 of 10 in shutter", Counts({{5, 6}, {9, 4}}), true, 5},
      {"4 wheel, 4 frame, 2 none: 80 percent", Counts({{0, 4}, {7, 4}, {9, 2}}), true, 0},
      {"5 focus, 5 none: 50 is not above 50", Counts({{1, 5}, {9, 5}}), false, 0},
      {"7 wheel, 3 none: 70 is not above 70", Counts({{0, 3}, {7, 4}, {9, 3}}), false, 0},
      {"no commands", Counts({}), false, -1},
      {"only commands in no class", Counts({{9, 3}}), false, 0},
      {"one macro", Counts({{6, 1}}), true, 6},
      {"2 of 3: 66 percent", Counts({{8, 2}, {2, 1}}), true, 8},
      {"huge counts do not wrap", Counts({{3, 4000000000u}, {9, 4000000000u}}), false, 0},
  };
  // The last case sums to 8,000,000,000, past the uint32 range, and must still be judged as the 50
  // percent it is and refused.
  for (const auto& c : cases) {
    // Starting at -1 shows whether PickCommandClass writes the class. It stays -1 only for the
    // empty histogram and is 0 in every other refused case.
    int picked = -1;
    EXPECT_EQ(PickCommandClass(c.counts, picked), c.picked) << c.name;
    EXPECT_EQ(picked, c.pickedClass) << c.name;
  }
}

TEST(CommandClassTest, ShareAndPurity) {
  // ClassShare asks whether the class holds more than half of all commands. Here 2 of 3 passes, 1
  // of 2 does not, an empty histogram never does, and index 9 is refused as a class.
  EXPECT_TRUE(ClassShare(Counts({{2, 2}, {9, 1}}), 2));
  EXPECT_FALSE(ClassShare(Counts({{2, 1}, {9, 1}}), 2));
  EXPECT_FALSE(ClassShare(Counts({}), 0));
  EXPECT_FALSE(ClassShare(Counts({{0, 1}}), 9));  // not a class

  // IsPureClass needs at least one command, and every command counted must be in the given class.
  EXPECT_TRUE(IsPureClass(Counts({{4, 3}}), 4));
  EXPECT_FALSE(IsPureClass(Counts({{4, 3}, {9, 1}}), 4));  // a command in no class spoils it
  EXPECT_FALSE(IsPureClass(Counts({{4, 3}, {5, 1}}), 4));
  EXPECT_FALSE(IsPureClass(Counts({}), 4));
}

}  // namespace
}  // namespace kel
