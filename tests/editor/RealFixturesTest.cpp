// Real fixtures (kept with the tests) through the editor: class -> editor records -> class keeps every
// field the editor carries, and the integrity check decides the flags.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/data/Fixture.h"
#include "fixture/json/FixtureClassJson.h"
#include "platform/ComPtr.h"

namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode so no newline translation alters the JSON text. A file that cannot
// be opened yields an empty string rather than an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A null table counts as zero ranges, so null against an empty table passes. The count is asserted
// before the loop, so the index never runs past the shorter table; ASSERT_EQ returns only from
// this helper, and the caller goes on with the next attribute.
void ExpectSameValues(const kel::AttributeValues& before, const kel::AttributeValues& after) {
  const std::uint32_t count = before ? before->GetCount() : 0;
  ASSERT_EQ(after ? after->GetCount() : 0, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const kel::AttrValueRange& a = (*before)[i];
    const kel::AttrValueRange& b = (*after)[i];
    // The description text and the command are also compared one by one, so a failure names the
    // field that differs.
    EXPECT_TRUE(a == b) << "range " << i;
    EXPECT_EQ(a.GetDescription().View(), b.GetDescription().View());
    EXPECT_EQ(a.GetCommand(), b.GetCommand());
  }
}

// An attribute whose wheel reference names no shared list of the definition.
bool HasDanglingReference(const kel::FixtureAttribute& attribute, const kel::FixtureAttributes& definition) {
  // An empty reference counts as no reference. Only a non-empty name that is absent from the
  // definition's value lists is dangling.
  return attribute.GetAttrRef().Len() != 0 && !definition.FindValueList(attribute.GetAttrRef());
}

// Compares what the editor carries. False when some attribute's reference names no list, whose own
// ranges the editor cannot write back.
bool ExpectCarriedFieldsEqual(const kel::FixtureAttributes& before, const kel::FixtureAttributes& after) {
  // A dangling reference only sets this flag. The other comparisons keep running, so every other
  // carried field is still checked before the result is returned.
  bool dangling = false;
  EXPECT_TRUE(before.GetValueLists() == after.GetValueLists());
  // Differing mode counts end the comparison, since GetMode(m) on the shorter side would index
  // past its end.
  if (before.GetNumberOfModes() != after.GetNumberOfModes()) {
    ADD_FAILURE() << "mode count";
    return false;
  }
  for (std::uint32_t m = 0; m < before.GetNumberOfModes(); ++m) {
    const kel::FixtureModeDefn& a = before.GetMode(m);
    const kel::FixtureModeDefn& b = after.GetMode(m);
    EXPECT_EQ(a.GetName().View(), b.GetName().View());
    EXPECT_EQ(a.GetStoredChannelCount(), b.GetStoredChannelCount());
    EXPECT_EQ(a.GetAttrStates().size(), b.GetAttrStates().size());
    // Each state of the original must exist in the rebuilt mode with equal values. The size check
    // above catches extra states on the rebuilt side.
    for (const auto& [name, state] : a.GetAttrStates()) {
      const auto other = b.GetAttrStates().find(name);
      if (other == b.GetAttrStates().end()) {
        ADD_FAILURE() << "state missing";
        continue;
      }
      EXPECT_EQ(other->second.values, state.values);
    }
    // A cell count mismatch skips only the cells of this mode; the remaining modes are still
    // compared.
    if (a.GetCellCount() != b.GetCellCount()) {
      ADD_FAILURE() << "cell count of mode " << m;
      continue;
    }
    for (std::uint32_t c = 0; c < a.GetCellCount(); ++c) {
      EXPECT_EQ(a.GetCell(c).GetName().View(), b.GetCell(c).GetName().View());
      const kel::FixtureCellAttributes& sa = *a.GetCell(c).GetAttributes();
      const kel::FixtureCellAttributes& sb = *b.GetCell(c).GetAttributes();
      if (sa.GetAttributeCount() != sb.GetAttributeCount()) {
        ADD_FAILURE() << "attribute count";
        continue;
      }
      for (std::uint32_t i = 0; i < sa.GetAttributeCount(); ++i) {
        const kel::FixtureAttribute& x = sa.GetAttribute(i);
        const kel::FixtureAttribute& y = sb.GetAttribute(i);
        EXPECT_EQ(x.GetType(), y.GetType());
        EXPECT_EQ(x.GetNumChannels(), y.GetNumChannels());
        // The coarse channel is compared only when the attribute has channels, and the fine
        // channel only when it has two. In both cases the original value must be under 512; other
        // channel values are not required to come back unchanged.
        if (x.GetNumChannels() != 0 && x.GetCourseChan() < 512) {
          EXPECT_EQ(x.GetCourseChan(), y.GetCourseChan());
        }
        if (x.GetNumChannels() == 2 && x.GetFineChan() < 512) {
          EXPECT_EQ(x.GetFineChan(), y.GetFineChan());
        }
        EXPECT_EQ(x.GetName().View(), y.GetName().View());
        EXPECT_EQ(x.GetDmxLow(), y.GetDmxLow());
        EXPECT_EQ(x.GetDmxHigh(), y.GetDmxHigh());
        EXPECT_EQ(x.GetAttrRef().View(), y.GetAttrRef().View());
        // The ranges of a dangling reference are not compared, and the false result makes the
        // caller expect a failed integrity check.
        if (HasDanglingReference(x, before)) {
          dangling = true;
          continue;
        }
        ExpectSameValues(x.GetValues(), y.GetValues());
      }
    }
  }
  return !dangling;
}

TEST(RealFixtures, GoThroughTheEditorAndBack) {
  // Every .json file at any depth under this folder is one case.
  const fs::path folder = fs::path(RW_SHARED_DATA_DIR) / "fixtures";
  ASSERT_TRUE(fs::is_directory(folder)) << "the real fixture data is missing at " << folder;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory iteration order is unspecified, so the list is sorted to keep the order of cases and
  // failures the same on every run.
  std::sort(files.begin(), files.end());
  int converted = 0;
  int failing = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f].string());
    auto read = kel::FixtureClassFromJsonText(ReadFile(files[f]), 0);
    ASSERT_TRUE(read) << read.Text();
    // The ComPtr takes the reference that Take() hands over, so the class is released at the end
    // of each iteration.
    const rw::ComPtr<kel::FixtureClass> original(read.Take());
    const Fe::Fixture fixture(*original);
    std::ostringstream report;
    // The findings written to the report are discarded. Only the boolean result decides the
    // expected flags.
    const bool valid = fixture.CheckIntegrity(report);
    const rw::ComPtr<kel::FixtureClass> rebuilt(fixture.ToFixtureClass());
    // A class rebuilt from a fixture that passes the check carries flags 0; one that fails carries
    // 2.
    EXPECT_EQ(rebuilt->flags, valid ? 0u : 2u);
    if (!valid) ++failing;
    EXPECT_EQ(rebuilt->guid, original->guid);
    EXPECT_EQ(rebuilt->name.Text().View(), original->name.Text().View());
    EXPECT_EQ(rebuilt->manufacturer.Text().View(), original->manufacturer.Text().View());
    // A false result here means a wheel reference dangles, and in that case the check must also
    // have failed.
    if (!ExpectCarriedFieldsEqual(original->definition, rebuilt->definition)) {
      EXPECT_FALSE(valid) << "a reference to a missing wheel fails the check";
    }
    ++converted;
  }
  // The exact count fails the test when files are added to or removed from the data folder.
  EXPECT_EQ(converted, 623);
  // RecordProperty puts the number of failing fixtures into the test's XML output instead of
  // failing on it.
  RecordProperty("fixtures_failing_the_editor_check", failing);
}

}  // namespace
