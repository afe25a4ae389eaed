// The cell attribute table and the cell list of a mode.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "editor/EditorTestSupport.h"
#include "editor/ModelTestSupport.h"
#include "editor/data/Mode.h"
#include "editor/models/CellAttributesModel.h"
#include "editor/models/CellsModel.h"
#include "fixture/AttributeTypes.h"
#include "support/TestSupport.h"

namespace {

using rwtest::ChangeLog;
using rwtest::CheckedModel;
using rwtest::MakeAttribute;
using rwtest::MakeList;
using rwtest::Spans;
using rwtest::SpansOf;

// Records the model's own signals and its dataChanged in order.
QStringList* Record(CellAttributesModel& model, QStringList& lines) {
  // Appends one line per signal to lines, which the connections hold by reference. The dataChanged
  // lines carry the corner cells, so a test can check which cells changed.
  QObject::connect(&model, &CellAttributesModel::NumChannelsChanged,
                   [&lines] { lines << "NumChannelsChanged"; });
  QObject::connect(&model, &CellAttributesModel::AttributeTypeChanged,
                   [&lines] { lines << "AttributeTypeChanged"; });
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&lines](const QModelIndex& tl, const QModelIndex& br) {
                     lines << QStringLiteral("dataChanged %1,%2-%3,%4")
                                  .arg(tl.row())
                                  .arg(tl.column())
                                  .arg(br.row())
                                  .arg(br.column());
                   });
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&lines] { lines << "rowsInserted"; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&lines] { lines << "rowsRemoved"; });
  return &lines;
}

// One setData case: the cell's attributes, the column edited, the value, whether setData should
// accept it, and a check run on the first attribute afterwards.
struct AttributeEdit {
  const char* what;
  std::vector<Fe::Attribute> cell;
  int column;
  QVariant value;
  bool accepted;
  std::function<void(const Fe::Attribute&)> check;  // on the first attribute afterwards
};

TEST(CellAttributesModel, SetDataRules) {
  // Two channels with coarse 4 and fine 5, as the no-channels case checks, plus two value spans
  // and a range end of 65535.
  Fe::Attribute withRanges = MakeAttribute(4, 2, 4, 5);
  withRanges.GetValues() = MakeList({{0, 100}, {101, 300}}, 0, 65535);
  withRanges.mRangeEnd = 65535;
  // A one-channel wheel attribute on coarse 0. The wheel cases change or clear its reference.
  Fe::Attribute wheel = MakeAttribute(2, 1, 0);
  wheel.SetWheelRef(KEP::String("Colours"));
  // No channels and coarse -1.
  Fe::Attribute unassigned = MakeAttribute(1, 0, -1);

  // Columns 0 to 7 are type, description, channel count, coarse, fine, range start, range end and
  // wheel. Channels are entered one higher than stored, so entering 512 stores 511, and entering 0
  // stores -1, meaning none.
  const AttributeEdit cases[] = {
      {"three channels",
       {MakeAttribute(1, 1, 4)},
       2,
       3,
       false,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mChannelCount, 1); }},
      {"channel count not a number", {MakeAttribute(1, 1, 4)}, 2, QStringLiteral("two"), false, nullptr},
      {"two channels, the next channel free",
       {MakeAttribute(1, 1, 4)},
       2,
       2,
       true,
       [](const Fe::Attribute& a) {
         // With nothing in the way, fine goes to channel 5, right after coarse 4, and the range
         // end widens to 65535. In the next case, with channels 5 and 9 also in use, fine is
         // expected at 10, one past the highest, not at the free channel 6.
         EXPECT_EQ(a.mChannelCount, 2);
         EXPECT_EQ(a.mFine, 5);
         EXPECT_EQ(a.mRangeEnd, 65535);
       }},
      {"two channels, the next channel taken",
       {MakeAttribute(1, 1, 4), MakeAttribute(3, 1, 5), MakeAttribute(5, 1, 9)},
       2,
       2,
       true,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mFine, 10); }},
      {"two channels would pass channel 512",
       {MakeAttribute(1, 1, 511)},
       2,
       2,
       false,
       [](const Fe::Attribute& a) {
         // Coarse 511 is the last channel, so a second channel would need 512. The edit is
         // refused, and the attribute keeps one channel, no fine channel and a range end of 255.
         EXPECT_EQ(a.mChannelCount, 1);
         EXPECT_EQ(a.mFine, -1);
         EXPECT_EQ(a.mRangeEnd, 255);
       }},
      {"two channels to one",
       {withRanges},
       2,
       1,
       true,
       [](const Fe::Attribute& a) {
         // Dropping to one channel clears fine, caps the range end at 255, and drops the span 101
         // to 300 that no longer fits.
         EXPECT_EQ(a.mChannelCount, 1);
         EXPECT_EQ(a.mFine, -1);
         EXPECT_EQ(a.mRangeEnd, 255);
         EXPECT_EQ(SpansOf(a.mValues), (Spans{{0, 100}}));
       }},
      {"no channels keeps the channels",
       {withRanges},
       2,
       0,
       true,
       [](const Fe::Attribute& a) {
         // 0 channels is accepted without touching coarse or fine.
         EXPECT_EQ(a.mChannelCount, 0);
         EXPECT_EQ(a.mCoarse, 4);
         EXPECT_EQ(a.mFine, 5);
       }},
      {"coarse 0 means none",
       {MakeAttribute(1, 1, 4)},
       3,
       0,
       true,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mCoarse, -1); }},
      {"coarse 512 is the last channel",
       {unassigned},
       3,
       512,
       true,
       [](const Fe::Attribute& a) {
         EXPECT_EQ(a.mCoarse, 511);
         EXPECT_EQ(a.mChannelCount, 1);
       }},
      {"coarse 600 is refused and changes nothing",
       {unassigned},
       3,
       600,
       false,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mChannelCount, 0); }},
      {"negative coarse",
       {MakeAttribute(1, 1, 4)},
       3,
       -7,
       true,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mCoarse, -1); }},
      {"fine on a one-channel attribute",
       {MakeAttribute(1, 1, 4)},
       4,
       9,
       true,
       [](const Fe::Attribute& a) {
         EXPECT_EQ(a.mChannelCount, 2);
         // Entering 9 stores channel 8, and setting a fine channel raises the count to 2.
         EXPECT_EQ(a.mFine, 8);
       }},
      {"fine 0 leaves the count",
       {withRanges},
       4,
       0,
       true,
       [](const Fe::Attribute& a) {
         EXPECT_EQ(a.mFine, -1);
         EXPECT_EQ(a.mChannelCount, 2);
       }},
      {"fine 513 is refused",
       {MakeAttribute(1, 1, 4)},
       4,
       513,
       false,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mChannelCount, 1); }},
      {"range end clamped for one channel",
       {MakeAttribute(1, 1, 4)},
       6,
       300,
       true,
       [](const Fe::Attribute& a) {
         // One channel caps the range end at 255, and the value list's maximum with it.
         EXPECT_EQ(a.mRangeEnd, 255);
         EXPECT_EQ(a.mValues.GetMaxValue(), 255);
       }},
      {"range start clamped at 0",
       {withRanges},
       5,
       -5,
       true,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mRangeStart, 0); }},
      {"range start raised",
       {withRanges},
       5,
       50,
       true,
       [](const Fe::Attribute& a) {
         // Raising the start to 50 drops the span 0 to 100, which begins below it.
         EXPECT_EQ(a.mRangeStart, 50);
         EXPECT_EQ(SpansOf(a.mValues), (Spans{{101, 300}}));
       }},
      {"range end clamped for two channels",
       {withRanges},
       6,
       70000,
       true,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mRangeEnd, 65535); }},
      {"range without channels", {unassigned}, 6, 10, false, nullptr},
      {"wheel type to intensity clears the wheel",
       {wheel},
       0,
       1u,
       true,
       [](const Fe::Attribute& a) {
         // Changing to type 1 empties the wheel reference, while changing to 44 in the next case
         // keeps it.
         EXPECT_EQ(a.mType, 1);
         EXPECT_EQ(a.mWheelRef.Len(), 0);
       }},
      {"wheel type to another wheel keeps it",
       {wheel},
       0,
       44u,
       true,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mWheelRef.AsNarrow(), "Colours"); }},
      {"description",
       {wheel},
       1,
       QStringLiteral("Colour wheel"),
       true,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mDescription.AsNarrow(), "Colour wheel"); }},
      {"wheel reference",
       {wheel},
       7,
       QStringLiteral("Gobos"),
       true,
       [](const Fe::Attribute& a) { EXPECT_EQ(a.mWheelRef.AsNarrow(), "Gobos"); }},
      {"the value it shows", {wheel}, 3, 1, false, nullptr},
  };
  for (const AttributeEdit& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Fe::Attribute> attributes = c.cell;
    std::map<std::uint32_t, int> states;
    CellAttributesModel model(&attributes, &states);
    CheckedModel checked(&model);
    QStringList lines;
    Record(model, lines);
    rwtest::AllSignalsSpy spy(&model);
    EXPECT_EQ(model.setData(model.index(0, c.column), c.value), c.accepted);
    if (c.accepted) {
      // An accepted edit emits exactly these three signals in this order, with dataChanged
      // covering the whole of row 0.
      EXPECT_EQ(lines, (QStringList{"NumChannelsChanged", "dataChanged 0,0-0,7", "AttributeTypeChanged"}));
      EXPECT_EQ(spy.Count(), 3);
    } else {
      EXPECT_EQ(spy.Count(), 0) << "a refused edit emits nothing: " << lines.join(", ").toStdString();
    }
    if (c.check) c.check(attributes[0]);
    // CheckedModel::Findings holds what the model checks found during the case, and it must stay
    // empty.
    EXPECT_TRUE(CheckedModel::Findings().isEmpty()) << CheckedModel::Findings().join('\n').toStdString();
  }
}

TEST(CellAttributesModel, ShowsTheAttributes) {
  Fe::Attribute pan = MakeAttribute(4, 2, 3, 4);
  pan.SetDescription(KEP::String("Pan"));
  std::vector<Fe::Attribute> attributes{pan, MakeAttribute(2, 1, -1)};
  std::map<std::uint32_t, int> states;
  CellAttributesModel model(&attributes, &states);
  CheckedModel checked(&model);
  const QModelIndex type = model.index(0, 0);
  // The display text is the name of type 4, and the edit role gives the type number as unsigned.
  const KEP::String typeName = kel::AttributeTypeToName(4);
  EXPECT_EQ(model.data(type).toString(),
            QString(reinterpret_cast<const QChar*>(typeName.Chars()), typeName.Len()));
  EXPECT_EQ(model.data(type, Qt::EditRole), QVariant(4u));
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Pan"));
  // pan stores coarse 3 and fine 4 and shows 4 and 5. The second row's coarse -1 shows as 0.
  EXPECT_EQ(model.data(model.index(0, 3)).toInt(), 4);
  EXPECT_EQ(model.data(model.index(0, 4)).toInt(), 5);
  EXPECT_EQ(model.data(model.index(1, 3)).toInt(), 0);
  EXPECT_FALSE(model.data(model.index(0, 3), Qt::ToolTipRole).isValid());
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Num Channels"));
  EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Wheel"));
  // The wheel column is editable only for the wheel attribute in row 1, while the range end column
  // is editable in row 0.
  EXPECT_FALSE(model.flags(model.index(0, 7)).testFlag(Qt::ItemIsEditable));
  EXPECT_TRUE(model.flags(model.index(1, 7)).testFlag(Qt::ItemIsEditable));
  EXPECT_TRUE(model.flags(model.index(0, 6)).testFlag(Qt::ItemIsEditable));
  EXPECT_FALSE(model.IsWheelAttribute(model.index(0, 0)));
  EXPECT_TRUE(model.IsWheelAttribute(model.index(1, 0)));
  EXPECT_FALSE(model.IsWheelAttribute(QModelIndex()));
  EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
  EXPECT_TRUE(CheckedModel::Findings().isEmpty()) << CheckedModel::Findings().join('\n').toStdString();
}

TEST(CellAttributesModel, AddAndRemove) {
  std::vector<Fe::Attribute> attributes{MakeAttribute(1, 1, 0), MakeAttribute(2, 0, 1),
                                        MakeAttribute(3, 1, -1), MakeAttribute(4, 1, 2)};
  // Removing the row of type 4 drops key 4, while keys 1 and 9 stay.
  std::map<std::uint32_t, int> states{{1, 255}, {4, 10}, {9, 1}};
  CellAttributesModel model(&attributes, &states);
  CheckedModel checked(&model);
  QStringList lines;
  Record(model, lines);

  // Only the first add is accepted, so exactly one rowsInserted and one NumChannelsChanged follow.
  EXPECT_TRUE(model.AddAttribute(MakeAttribute(5, 1, 7)));
  EXPECT_FALSE(model.AddAttribute(MakeAttribute(6, 1, 512))) << "beyond the DMX universe";
  EXPECT_FALSE(model.AddAttribute(MakeAttribute(6, 2, 3, 600)));
  EXPECT_EQ(attributes.size(), 5u);
  EXPECT_EQ(lines, (QStringList{"rowsInserted", "NumChannelsChanged"}));

  lines.clear();
  model.RemoveAttribute(3);
  EXPECT_EQ(states, (std::map<std::uint32_t, int>{{1, 255}, {9, 1}}));
  EXPECT_EQ(lines, (QStringList{"rowsRemoved", "NumChannelsChanged"}));

  lines.clear();
  // After the removal the rows are types 1, 2, 3 and 5. Type 2 has no channels and type 3 no
  // coarse channel, so both go, with one rowsRemoved each and one NumChannelsChanged at the end.
  model.RemoveUnassignedAttributes();
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0].mType, 1);
  EXPECT_EQ(attributes[1].mType, 5);
  EXPECT_EQ(lines, (QStringList{"rowsRemoved", "rowsRemoved", "NumChannelsChanged"}));
  EXPECT_EQ(states.size(), 2u) << "removing unassigned attributes leaves the map";

  rw::test::AssertionCounter asserts;
  // With two rows, index 5 is out of range and is reported once.
  model.RemoveAttribute(5);
  EXPECT_EQ(asserts.Failures(), 1u);
  EXPECT_TRUE(CheckedModel::Findings().isEmpty()) << CheckedModel::Findings().join('\n').toStdString();
}

TEST(CellsModel, ListsCellsByRow) {
  Fe::Mode mode(KEP::String("Main"));
  CellsModel model(&mode);
  CheckedModel checked(&model);
  ChangeLog log(&model);
  for (const char* name : {"Left", "Centre", "Right"}) {
    // Each add goes at the end, at row rowCount().
    EXPECT_TRUE(model.AddCell(model.rowCount(), new Fe::Cell(KEP::String(name))));
  }
  // The display text is the row-based label Cell N, and the edit role gives no value.
  EXPECT_EQ(model.data(model.index(2)).toString(), QStringLiteral("Cell 3"));
  EXPECT_FALSE(model.data(model.index(2), Qt::EditRole).isValid());
  EXPECT_TRUE(model.RemoveCell(0));
  // Removing row 0 relabels the cells, so Centre becomes Cell 1.
  EXPECT_EQ(mode.GetCell(0)->GetLabel().AsNarrow(), "Cell 1: Centre");
  EXPECT_EQ(model.data(model.index(1)).toString(), QStringLiteral("Cell 2"));
  EXPECT_TRUE(model.RemoveCell(1));
  // Labels follow rows, so removing a cell before others renews the list; the last one is just removed.
  EXPECT_EQ(log.lines, (QStringList{"rowsInserted 0-0", "rowsInserted 1-1", "rowsInserted 2-2", "modelReset",
                                    "rowsRemoved 1-1"}));
  rw::test::AssertionCounter asserts;
  // Three calls are refused: row 1 is out of range with one cell left, the cell is null, and a
  // cell's fine channel 512 is past the last. Two of the three are reported.
  EXPECT_FALSE(model.RemoveCell(1));
  EXPECT_FALSE(model.AddCell(1, nullptr));
  // The unique_ptr keeps the cell, since the add is expected to fail.
  const std::unique_ptr<Fe::Cell> beyond(rwtest::MakeCell("Far", {MakeAttribute(1, 2, 3, 512)}));
  EXPECT_FALSE(model.AddCell(1, beyond.get()));
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(asserts.Failures(), 2u);
  EXPECT_TRUE(CheckedModel::Findings().isEmpty()) << CheckedModel::Findings().join('\n').toStdString();
}

}  // namespace
