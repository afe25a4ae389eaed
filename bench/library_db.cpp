// The local fixture database over 20,000 fixtures made from the 623 real fixtures: inserting them
// beside a bare bound-statement SQLite insert of the same rows, and name and attribute searches.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QSqlDatabase>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture/json/FixtureClassJson.h"
#include "library/LocalFixtureDB.h"
#include "library/MemBasedFixtureStore.h"

namespace {

constexpr int kFixtureCount = 20000;

struct RangeRow {
  std::string name;
  int start, end;
  std::int64_t color;
  int command;
};
struct AttrRow {
  int type;
  std::string name;
  int channels, coarse, fine, low, high;
  std::vector<RangeRow> ranges;
};
struct ModeRow {
  std::string name;
  int mode, ndmx;
  std::vector<AttrRow> attributes;
};
// The rows of one real fixture as the database holds them, for the bare insert.
struct ClassRows {
  std::string name;
  std::string data;  // UTF-8 JSON text
  int modeCount;
  std::vector<ModeRow> modes;
};

std::string Utf8(const KEP::String& text) { return KEP::ToUtf8String(text); }

ClassRows RowsOf(kel::FixtureClass& fixtureClass, const KEP::String& json) {
  ClassRows rows{Utf8(fixtureClass.name.Text()), Utf8(json),
                 static_cast<int>(fixtureClass.definition.GetNumberOfModes()), {}};
  const kel::FixtureAttributes& definition = fixtureClass.definition;
  for (std::uint32_t m = 0; m < definition.GetNumberOfModes(); ++m) {
    const kel::FixtureModeDefn& mode = definition.GetMode(m);
    ModeRow modeRow{Utf8(mode.GetName()), static_cast<int>(m), mode.GetChannelCount(), {}};
    for (const kel::FixtureAttribute* a : mode.ListAttributes()) {
      AttrRow attrRow{a->GetType(), Utf8(a->GetName()), a->GetNumChannels(), a->GetCourseChan(), a->GetFineChan(),
                      a->GetDmxLow(), a->GetDmxHigh(), {}};
      if (a->GetAttrRef().Len() > 0) {
        if (kel::AttributeValues list = definition.FindValueList(a->GetAttrRef())) {
          for (std::uint32_t r = 0; r < list->GetCount(); ++r) {
            const kel::AttrValueRange& range = (*list)[r];
            attrRow.ranges.push_back({Utf8(range.GetDescription()), range.GetDmxLow(), range.GetDmxHigh(),
                                      static_cast<std::int64_t>(range.GetColour()), range.GetCommand()});
          }
        }
      }
      modeRow.attributes.push_back(std::move(attrRow));
    }
    rows.modes.push_back(std::move(modeRow));
  }
  return rows;
}

// The folder of the benchmark's database files, removed at exit.
std::string gBenchFolder;

struct BenchData {
  std::vector<rw::ComPtr<kel::FixtureClass>> classes;
  std::vector<ClassRows> rows;
  std::map<std::string, int> manufacturers;  // name -> id
  std::vector<int> manufacturerOf;           // per class
  std::vector<kel::LocalFixtureRecord> records;
  std::string folder;
};

BenchData& Data() {
  static BenchData data = [] {
    BenchData d;
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(RW_SHARED_DATA_DIR) / "fixtures")) {
      if (entry.path().extension() == ".json") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<KEP::String> texts;
    for (const std::string& file : files) {
      auto read = kel::FixtureClassFromJsonFile(KEP::String(file));
      if (!read) continue;
      rw::ComPtr<kel::FixtureClass> fixtureClass(read.Take());
      const std::string maker = Utf8(fixtureClass->manufacturer.Text());
      auto [it, added] = d.manufacturers.emplace(maker, static_cast<int>(d.manufacturers.size()) + 1);
      d.manufacturerOf.push_back(it->second);
      texts.push_back(kel::FixtureClassJsonText(*fixtureClass));
      d.rows.push_back(RowsOf(*fixtureClass, texts.back()));
      d.classes.push_back(fixtureClass);
    }
    for (int i = 0; i < kFixtureCount; ++i) {
      const std::size_t c = static_cast<std::size_t>(i) % d.classes.size();
      kel::LocalFixtureRecord record;
      record.id = i + 1;
      record.guid = KEP::String(sys::ClassId::CreateUnique().AsString());
      record.name = d.classes[c]->name.Text();
      record.manufacturerId = d.manufacturerOf[c];
      record.format = kel::kStoredDataJson;
      record.version = 1;
      record.modVersion = i + 1;
      record.data = texts[c];
      d.records.push_back(std::move(record));
    }
    d.folder = QDir::tempPath().toStdString() + "/rw_bench_library_" + std::to_string(::getpid());
    std::filesystem::create_directories(d.folder);
    // The folder is named in a global: the handler runs after this static is gone.
    gBenchFolder = d.folder;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(gBenchFolder, ignored);
    });
    return d;
  }();
  return data;
}

// A new database file with the schema, its indexes and the manufacturers.
QString FreshDatabase(const char* name) {
  BenchData& d = Data();
  const QString path = QString::fromStdString(d.folder + "/" + name);
  QFile::remove(path);
  kel::LocalFixtureDB db(path);
  // Rows are written only above the highest id: add them in id order.
  std::map<int, std::string> byId;
  for (const auto& [maker, id] : d.manufacturers) byId[id] = maker;
  for (const auto& [id, maker] : byId) db.AddManufacturer(id, KEP::String(maker));
  return path;
}

void InsertAll(kel::LocalFixtureDB& db) {
  QSqlDatabase connection = db.GetDatabase();
  connection.transaction();
  for (const kel::LocalFixtureRecord& record : Data().records) {
    if (!db.InsertFixture(record)) std::abort();
  }
  connection.commit();
}

// Our insert: each record's stored data made into a class, its fixture, mode, attribute and range
// rows written under a savepoint of its own; all 20,000 inside one transaction.
void BM_InsertFixtures(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const QString path = FreshDatabase("ours.db");
    {
      kel::LocalFixtureDB db(path);
      state.ResumeTiming();
      InsertAll(db);
      state.PauseTiming();
    }
    QFile::remove(path);
    state.ResumeTiming();
  }
  state.counters["fixtures"] = kFixtureCount;
}
BENCHMARK(BM_InsertFixtures)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// The yardstick: the same rows with bare prepared and bound SQLite statements (the rows are made
// beforehand), in one transaction, on the same schema with foreign keys on.
void BM_BareSqliteInsert(benchmark::State& state) {
  BenchData& d = Data();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = FreshDatabase("bare.db").toStdString();
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *fixture, *mode, *attr, *wheel;
    sqlite3_prepare_v2(db,
                       "insert into fixture (id, name, guid, flags, manufacturer_id, format, nmodes, version, modver, "
                       "data) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                       -1, &fixture, nullptr);
    sqlite3_prepare_v2(db, "insert into modes (fixture_id, name, mode, ndmx) values (?1, ?2, ?3, ?4)", -1, &mode,
                       nullptr);
    sqlite3_prepare_v2(db,
                       "insert into attr (mode_id, type, name, num_channels, coarse_chan, fine_chan, "
                       "value_range_min, value_range_max) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       -1, &attr, nullptr);
    sqlite3_prepare_v2(db,
                       "insert into wheels (attr_id, name, range_start, range_end, color, vxf_command) values (?1, "
                       "?2, ?3, ?4, ?5, ?6)",
                       -1, &wheel, nullptr);
    std::vector<std::string> guids;
    for (const auto& record : d.records) guids.push_back(Utf8(record.guid));
    state.ResumeTiming();
    Check(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), db);
    for (std::size_t i = 0; i < d.records.size(); ++i) {
      const kel::LocalFixtureRecord& record = d.records[i];
      const ClassRows& rows = d.rows[i % d.rows.size()];
      sqlite3_bind_int(fixture, 1, record.id);
      sqlite3_bind_text(fixture, 2, rows.name.data(), static_cast<int>(rows.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(fixture, 3, guids[i].data(), static_cast<int>(guids[i].size()), SQLITE_STATIC);
      sqlite3_bind_int(fixture, 4, record.flags);
      sqlite3_bind_int(fixture, 5, record.manufacturerId);
      sqlite3_bind_int(fixture, 6, record.format);
      sqlite3_bind_int(fixture, 7, rows.modeCount);
      sqlite3_bind_int(fixture, 8, record.version);
      sqlite3_bind_int(fixture, 9, record.modVersion);
      sqlite3_bind_blob(fixture, 10, rows.data.data(), static_cast<int>(rows.data.size()), SQLITE_STATIC);
      Check(sqlite3_step(fixture), db);
      sqlite3_reset(fixture);
      for (const ModeRow& m : rows.modes) {
        sqlite3_bind_int(mode, 1, record.id);
        sqlite3_bind_text(mode, 2, m.name.data(), static_cast<int>(m.name.size()), SQLITE_STATIC);
        sqlite3_bind_int(mode, 3, m.mode);
        sqlite3_bind_int(mode, 4, m.ndmx);
        Check(sqlite3_step(mode), db);
        sqlite3_reset(mode);
        const sqlite3_int64 modeId = sqlite3_last_insert_rowid(db);
        for (const AttrRow& a : m.attributes) {
          sqlite3_bind_int64(attr, 1, modeId);
          sqlite3_bind_int(attr, 2, a.type);
          sqlite3_bind_text(attr, 3, a.name.data(), static_cast<int>(a.name.size()), SQLITE_STATIC);
          sqlite3_bind_int(attr, 4, a.channels);
          sqlite3_bind_int(attr, 5, a.coarse);
          sqlite3_bind_int(attr, 6, a.fine);
          sqlite3_bind_int(attr, 7, a.low);
          sqlite3_bind_int(attr, 8, a.high);
          Check(sqlite3_step(attr), db);
          sqlite3_reset(attr);
          const sqlite3_int64 attrId = sqlite3_last_insert_rowid(db);
          for (const RangeRow& r : a.ranges) {
            sqlite3_bind_int64(wheel, 1, attrId);
            sqlite3_bind_text(wheel, 2, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
            sqlite3_bind_int(wheel, 3, r.start);
            sqlite3_bind_int(wheel, 4, r.end);
            sqlite3_bind_int64(wheel, 5, r.color);
            sqlite3_bind_int(wheel, 6, r.command);
            Check(sqlite3_step(wheel), db);
            sqlite3_reset(wheel);
          }
        }
      }
    }
    Check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db);
    state.PauseTiming();
    for (sqlite3_stmt* s : {fixture, mode, attr, wheel}) sqlite3_finalize(s);
    sqlite3_close(db);
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.counters["fixtures"] = kFixtureCount;
}
BENCHMARK(BM_BareSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

// The database of the searches: the 20,000 fixtures, made once.
kel::LocalFixtureDB& SearchDb() {
  static std::unique_ptr<kel::LocalFixtureDB> db = [] {
    auto made = std::make_unique<kel::LocalFixtureDB>(FreshDatabase("search.db"));
    InsertAll(*made);
    return made;
  }();
  return *db;
}

// The attribute search for the definition of real fixture `range(0)` over all 20,000.
void BM_AttributeSearch(benchmark::State& state) {
  kel::LocalFixtureDB& db = SearchDb();
  const kel::FixtureAttributes& pattern = Data().classes[static_cast<std::size_t>(state.range(0))]->definition;
  std::size_t found = 0;
  for (auto _ : state) {
    kel::FixtureSearchResult result = db.SearchByAttributes(pattern);
    found = 0;
    for (const auto& [maker, ids] : result) found += ids.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["modes_found"] = static_cast<double>(found);
  state.counters["pattern_modes"] = pattern.GetNumberOfModes();
}
BENCHMARK(BM_AttributeSearch)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(100)->Arg(300)->Arg(500);

// The name lookup of the workspace store over 20,000 classes, for a name that is not there (the
// whole store is walked).
void BM_MemoryStoreFindByName(benchmark::State& state) {
  kel::MemBasedFixtureStore store;
  for (int i = 0; i < kFixtureCount; ++i) store.Add(Data().classes[static_cast<std::size_t>(i) % Data().classes.size()].get());
  const KEP::String missing("No Such Fixture");
  for (auto _ : state) benchmark::DoNotOptimize(store.FindByName(missing));
}
BENCHMARK(BM_MemoryStoreFindByName)->Unit(benchmark::kMillisecond);

// The rows of the manufacturer with the most fixtures, in name order, from the database.
void BM_DatabaseManufacturerIndex(benchmark::State& state) {
  kel::LocalFixtureDB& db = SearchDb();
  std::map<int, int> counts;
  for (int id : Data().manufacturerOf) ++counts[id];
  const int biggest = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = db.GetManufacturerIndex(static_cast<std::uint64_t>(biggest)).size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_DatabaseManufacturerIndex)->Unit(benchmark::kMillisecond);

// A fixture class by GUID from the database (the row is found and its class built).
void BM_DatabaseFindByGuid(benchmark::State& state) {
  kel::LocalFixtureDB& db = SearchDb();
  const sys::ClassId guid(KEP::ToUtf8String(Data().records[kFixtureCount / 2].guid).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(db.FindByGuid(guid));
}
BENCHMARK(BM_DatabaseFindByGuid)->Unit(benchmark::kMillisecond);

// The whole index (one row per mode of all 20,000 fixtures), as the library browser loads it.
void BM_DatabaseReadIndex(benchmark::State& state) {
  kel::LocalFixtureDB& db = SearchDb();
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = db.GetIndex().size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_DatabaseReadIndex)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// What making the classes from the stored data alone costs, for the 20,000 records.
void BM_ClassesFromStoredData(benchmark::State& state) {
  for (auto _ : state) {
    for (const kel::LocalFixtureRecord& record : Data().records) {
      auto made = kel::FixtureClassFromStoredData(record.format, record.data, record.modVersion);
      benchmark::DoNotOptimize(made.get());
    }
  }
}
BENCHMARK(BM_ClassesFromStoredData)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace
