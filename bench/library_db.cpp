// The local fixture database over 20,000 fixtures made from the 623 real fixtures: inserting them
// beside a bare bound-statement SQLite insert of the same rows, and name and attribute searches.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QSqlDatabase>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BareFixtureInsert.h"
#include "fixture/json/FixtureClassJson.h"
#include "library/LocalFixtureDB.h"
#include "library/MemBasedFixtureStore.h"

namespace {

constexpr int kFixtureCount = 20000;

using rwbench::ClassRows;
using rwbench::RowsOf;
using rwbench::Utf8;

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

// The database side of our insert alone: the classes are made beforehand (one per real fixture,
// as the bare insert's rows are), then the 20,000 records are written as BM_InsertFixtures writes
// them.
void BM_InsertPreparedFixtures(benchmark::State& state) {
  BenchData& d = Data();
  std::vector<kel::PreparedFixture> prepared;
  for (std::size_t c = 0; c < d.classes.size(); ++c) prepared.push_back(kel::LocalFixtureDBImpl::Prepare(d.records[c]));
  for (auto _ : state) {
    state.PauseTiming();
    const QString path = FreshDatabase("prepared.db");
    {
      kel::LocalFixtureDB db(path);
      state.ResumeTiming();
      QSqlDatabase connection = db.GetDatabase();
      connection.transaction();
      for (std::size_t i = 0; i < d.records.size(); ++i) {
        kel::PreparedFixture& fixture = prepared[i % prepared.size()];
        fixture.record = d.records[i];
        if (!db.Impl().InsertPrepared(fixture)) std::abort();
      }
      connection.commit();
      state.PauseTiming();
    }
    QFile::remove(path);
    state.ResumeTiming();
  }
  state.counters["fixtures"] = kFixtureCount;
}
BENCHMARK(BM_InsertPreparedFixtures)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

// The yardstick: the same rows with bare prepared and bound SQLite statements (the rows are made
// beforehand), in one transaction, on the same schema with foreign keys on.
void BM_BareSqliteInsert(benchmark::State& state) {
  BenchData& d = Data();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = FreshDatabase("bare.db").toStdString();
    rwbench::BareInsert(state, path, d.records, d.rows);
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

// The real fixtures that were the slowest patterns when every value was bound by name in one
// statement: 187 (121 modes, some 15,600 values) and 186 (61 modes), patterns of many attributes
// (598, 516, 499, 353, 218, 105), and patterns that many stored modes match (66, 610).
BENCHMARK(BM_AttributeSearch)
    ->Name("BM_AttributeSearchSlowestPatterns")
    ->Unit(benchmark::kMillisecond)
    ->Arg(187)
    ->Arg(186)
    ->Arg(598)
    ->Arg(516)
    ->Arg(499)
    ->Arg(353)
    ->Arg(218)
    ->Arg(105)
    ->Arg(66)
    ->Arg(610);

// Every real fixture as the pattern, each search timed on its own after one untimed pass over all
// of them: the mean, the slowest (and which fixture it was) and how many take longer than one
// frame of 16 ms.
void BM_AttributeSearchAllPatterns(benchmark::State& state) {
  kel::LocalFixtureDB& db = SearchDb();
  const std::vector<rw::ComPtr<kel::FixtureClass>>& classes = Data().classes;
  for (const auto& fixtureClass : classes)
    benchmark::DoNotOptimize(db.SearchByAttributes(fixtureClass->definition));
  std::vector<double> seconds(classes.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < classes.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(db.SearchByAttributes(classes[i]->definition));
      seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const auto slowest = std::max_element(seconds.begin(), seconds.end());
  double total = 0;
  for (double s : seconds) total += s;
  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  state.counters["mean_ms"] = 1000 * total / static_cast<double>(seconds.size());
  state.counters["median_ms"] = 1000 * sorted[sorted.size() / 2];
  state.counters["max_ms"] = 1000 * *slowest;
  state.counters["slowest_pattern"] = static_cast<double>(slowest - seconds.begin());
  state.counters["over_16ms"] =
      static_cast<double>(std::count_if(seconds.begin(), seconds.end(), [](double s) { return s > 0.016; }));
}
BENCHMARK(BM_AttributeSearchAllPatterns)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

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
