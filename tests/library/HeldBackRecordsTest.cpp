// The records the cloud synchronisation holds back: how often the manufacturer of a record passed
// over is asked for, and the records passed over that the local database keeps.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <cstdio>
#include <vector>

#include "LocalDbTestSupport.h"
#include "library/HeldBackRecords.h"

namespace {

using kel::HeldBackRecords;
using std::chrono::minutes;
using std::chrono::seconds;

// Runs the cycles of `tick` for `hours` after fixture 11 was passed over for manufacturer 7, asking
// whenever the records say so, and counts the requests of each hour.
std::vector<int> AsksPerHour(seconds tick, int hours) {
  HeldBackRecords held(seconds(180), tick, nullptr);
  const HeldBackRecords::Clock::time_point start{};
  held.PassOver(11, 11, 7, start);
  std::vector<int> asks(hours, 0);
  for (auto now = start + tick; now < start + std::chrono::hours(hours); now += tick) {
    if (held.NextManufacturerToAsk(0, now) != 7) continue;
    held.Asked(7, now);
    ++asks[std::chrono::duration_cast<std::chrono::hours>(now - start).count()];
  }
  return asks;
}

// One cycle after the pass-over, then at doubling intervals up to 15 minutes: 5, 10, 20, ... 640 s,
// then 900 s. A manufacturer that never comes costs 10 requests in the first hour and 4 an hour
// after that, where one a cycle would cost 720.
TEST(HeldBackRecords, AManufacturerThatNeverComesCostsAFewRequestsAnHour) {
  const std::vector<int> asks = AsksPerHour(seconds(5), 3);
  std::printf(
      "[ measured ] requests for a manufacturer that never comes, 5 s cycle: %d, %d, %d in hours 1-3\n",
      asks[0], asks[1], asks[2]);
  EXPECT_EQ(asks, (std::vector<int>{10, 4, 4}));
}

// A request made for a record that waits, before the interval is up, starts the interval again
// without growing it; the manufacturer is no longer asked for once no record names it.
TEST(HeldBackRecords, AnEarlyRequestRestartsTheIntervalAndTheLastRecordEndsIt) {
  HeldBackRecords held(seconds(180), seconds(5), nullptr);
  const HeldBackRecords::Clock::time_point start{};
  held.PassOver(11, 11, 7, start);
  held.Asked(7, start + seconds(3));  // early: the next one 5 s later, not 10
  EXPECT_FALSE(held.NextManufacturerToAsk(0, start + seconds(7)));
  EXPECT_EQ(held.NextManufacturerToAsk(0, start + seconds(8)), 7);
  held.Asked(7, start + seconds(8));  // on time: 10 s
  EXPECT_FALSE(held.NextManufacturerToAsk(0, start + seconds(17)));
  EXPECT_EQ(held.NextManufacturerToAsk(0, start + seconds(18)), 7);

  held.PassOver(12, 12, 7, start + seconds(18));
  held.Forget(11);
  EXPECT_EQ(held.NextManufacturerToAsk(0, start + seconds(18)), 7);
  held.Leave(12);
  EXPECT_FALSE(held.NextManufacturerToAsk(0, start + minutes(60)));
  EXPECT_FALSE(held.Wanted(7));
}

// The local database keeps the records passed over until they are forgotten (stored, removed or
// superseded); a record left for the run stays, for the next start. A copy made before the table
// existed opens and gets it.
TEST(HeldBackRecords, TheLocalDatabaseKeepsThePassedOverOnesUntilTheyAreForgotten) {
  const QString path = rwtest::FreshDbPath("held.db");
  { kel::LocalFixtureDBImpl made(path); }
  ASSERT_TRUE(rwtest::RunSql(path, "drop table passed_over"));
  const HeldBackRecords::Clock::time_point start{};
  kel::LocalFixtureDBImpl db(path);
  {
    HeldBackRecords held(seconds(180), seconds(5), &db);
    ASSERT_TRUE(held.Load(start));
    held.PassOver(11, 111, 7, start);
    held.PassOver(12, 112, 8, start);
    held.PassOver(13, 113, 8, start);
    held.Leave(12);
    held.Forget(13);
  }
  HeldBackRecords restarted(seconds(180), seconds(5), &db);
  ASSERT_TRUE(restarted.Load(start));
  ASSERT_TRUE(restarted.Passed(11));
  EXPECT_EQ(restarted.Passed(11)->mark, 111);
  EXPECT_EQ(restarted.Passed(11)->manufacturer, 7);
  ASSERT_TRUE(restarted.Passed(12));
  EXPECT_FALSE(restarted.Passed(13));
  // Their manufacturers are asked for in the first cycle.
  EXPECT_EQ(restarted.NextManufacturerToAsk(0, start), 7);
  EXPECT_EQ(restarted.NextManufacturerToAsk(7, start), 8);
  restarted.Supersede(11, 211);
  restarted.Forget(12);
  const std::optional<std::vector<kel::PassedOverRow>> left = db.ReadPassedOver();
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
}

// Rows that no synchronisation writes are logged once and removed: an id that is not a positive
// 32-bit integer or no integer at all (a real or a text would be read as another id, and the row
// could never be struck), a mark or a manufacturer out of range. The others are read.
TEST(HeldBackRecords, RowsThatCannotBeReadAreRemovedOnceLogged) {
  const QString path = rwtest::FreshDbPath("unreadable.db");
  { kel::LocalFixtureDBImpl made(path); }
  const char* const rows[] = {
      "(11, 111, 7)", "(0, 1, 7)",     "(-3, 1, 7)",   "(2147483648, 1, 7)", "('abc', 1, 7)",
      "(12.5, 1, 7)", "(X'0d', 1, 7)", "(null, 1, 7)", "(13, -1, 7)",        "(14, 1, 0)",
      "(15, 1.5, 7)", "(16, 'x', 8)",  "(17, 1, 2.5)", "('18', 118, 9)",
  };
  for (const char* row : rows) {
    ASSERT_TRUE(rwtest::RunSql(path, QString("insert into passed_over values %1").arg(row))) << row;
  }
  kel::LocalFixtureDBImpl db(path);
  const auto ids = [](const std::optional<std::vector<kel::PassedOverRow>>& read) {
    std::vector<std::int32_t> found;
    for (const kel::PassedOverRow& row : read.value_or(std::vector<kel::PassedOverRow>{}))
      found.push_back(row.id);
    return found;
  };
  const auto left = [&db] {
    QSqlQuery query(db.GetDatabase());
    return query.exec("select count(*) from passed_over") && query.next() ? query.value(0).toInt() : -1;
  };
  // A text that is an integer is stored as one.
  EXPECT_EQ(ids(db.ReadPassedOver()), (std::vector<std::int32_t>{11, 18}));
  EXPECT_EQ(left(), 2) << "rows that cannot be read stay, to be logged at every start";
  EXPECT_EQ(ids(db.ReadPassedOver()), (std::vector<std::int32_t>{11, 18}));
}

}  // namespace
