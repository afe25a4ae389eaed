// The synchronisation thread writing a local database while the GUI thread reads it through the
// library's stores. In a ThreadSanitizer build (RW_TSAN) this is the check that everything both
// threads reach (the database object's connections and caches, the class table and the other
// framework tables that making a fixture class touches) is guarded; in every build it checks that
// a reader only ever sees whole pages.
#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "LibraryTestSupport.h"
#include "LocalDbTestSupport.h"
#include "library/CompositeFixtureStore.h"
#include "library/MemBasedFixtureStore.h"

namespace {

using namespace rwtest;

constexpr int kSyncedFixtures = 300;
constexpr int kPageSize = 20;

TEST(CloudSyncThreads, TheGuiThreadReadsTheStoresWhileASynchronisationWrites) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", QJsonArray{QJsonArray{1, "Acme"}, QJsonArray{2, "Bolt"}, QJsonArray{3, "Corona"}}},
             {"classes", QJsonArray{QJsonArray{1, "Spot"}}}});
  const QJsonArray definitions{QJsonArray{FixtureJsonOf("Spot", "Acme", {1, 2}), 1},
                               QJsonArray{FixtureJsonOf("Wash", "Bolt", {2, 4, 6}), 2},
                               QJsonArray{FixtureJsonOf("Par", "Corona", {3}), 3}};
  server.Ok(
      {{"generate", QJsonObject{{"count", kSyncedFixtures}, {"definitions", definitions}, {"class", 1}}}});

  const QString path = FreshDbPath("threads.db");
  auto db = std::make_shared<kel::LocalFixtureDB>(path);
  // The stores as the library root arranges them: the workspace in slot 0, the database in slot 1.
  kel::MemBasedFixtureStore workspace;
  auto own = MakeClass("Workspace spot", "Acme", {2});
  workspace.Add(own.get());
  kel::CompositeFixtureStore composite;
  composite.SetChild(0, &workspace);
  composite.SetChild(1, db.get());
  auto pattern = MakeClass("Pattern", "Acme", {2});

  TestApp();
  SyncingClient sync(server.Host(), db);

  std::size_t seen = 0;  // fixtures of the database at the last read
  int partialReads = 0;  // reads that came between the first page and the last
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (sync.inSync == 0 && std::chrono::steady_clock::now() < end) {
    // The database's own reads, each on the GUI thread's connection.
    const std::vector<sys::ClassId> guids = db->GetGuids();
    ASSERT_GE(guids.size(), seen) << "a committed fixture went missing";
    ASSERT_TRUE(guids.size() % kPageSize == 0 || guids.size() == static_cast<std::size_t>(kSyncedFixtures))
        << guids.size() << " fixtures: a reader saw part of a page";
    seen = guids.size();
    if (seen > 0 && seen < static_cast<std::size_t>(kSyncedFixtures)) ++partialReads;
    if (!guids.empty()) {
      // Classes made on the GUI thread while the synchronisation thread makes its own; the names
      // of the last one as its write noted them.
      const rw::ComPtr<kel::IFixtureClass> last = db->FindByGuid(guids.back());
      EXPECT_TRUE(last);
      const std::optional<kel::StoredFixtureNames> names = db->FindNamesByGuid(guids.back());
      ASSERT_TRUE(names);
      EXPECT_EQ(KEP::ToUtf8String(names->name), KEP::ToUtf8String(kel::ClassName(last.get())));
      EXPECT_TRUE(composite.FindByGuid(guids.front()));
    }
    // The composite's reads go through both stores.
    const kel::FixtureIndexList rows = composite.GetIndex();
    EXPECT_GE(rows.size(), seen + 1);  // a row per mode: the fixtures' and the workspace's one
    if (!rows.empty()) {
      EXPECT_TRUE(composite.GetById(rows.back().Id()));
    }
    EXPECT_FALSE(composite.GetManufacturers().empty());
    composite.SearchByAttributes(pattern->definition);
    db->GetManufacturerIndex(2);
    auto made = MakeClass("Made while reading", "Acme", {1});
    // The queued signals of the synchronisation (InSync, ConnectionWatch) arrive here.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ASSERT_EQ(sync.inSync, 1);
  EXPECT_EQ(db->GetGuids().size(), static_cast<std::size_t>(kSyncedFixtures));
  EXPECT_EQ(composite.GetIndex().size(), 1u + (2 + 3 + 1) * kSyncedFixtures / 3);
  const kel::FixtureSearchResult found = composite.SearchByAttributes(pattern->definition);
  EXPECT_FALSE(found.empty());
  EXPECT_GT(partialReads, 0) << "no read came while the synchronisation was under way";
  RecordProperty("partial_reads", partialReads);
}

}  // namespace
