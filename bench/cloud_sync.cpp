// Synchronising 20,000 fixtures (made from the real fixtures kept with the tests) from the loopback
// stand-in server into an empty local database, beside a bare bound-statement SQLite insert of the
// same rows, with the time split into server, transfer, parse and store.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "BareFixtureInsert.h"
#include "base/config/DeploymentConfig.h"
#include "fixture/json/FixtureClassJson.h"
#include "library/CloudDB.h"
#include "library/CloudReply.h"
#include "support/StandInProcess.h"

namespace {

constexpr int kFixtureCount = 20000;
constexpr int kPage = 20;

struct Setup {
  std::unique_ptr<rw::test::StandInProcess> server;
  KEP::String host;
  std::string folder;
  std::vector<std::pair<int, std::string>> manufacturers;  // id, name
  std::vector<rwbench::ClassRows> rows;                    // per real fixture
  std::vector<int> manufacturerOf;                         // per real fixture
  std::vector<QByteArray> pages;                           // the fixture pages as fetched
  std::vector<kel::LocalFixtureRecord> records;            // the records the pages hold
  std::vector<std::string> definitions;                    // their definitions, as UTF-8
};

Setup* gSetup = nullptr;

std::string Command(const QJsonObject& command) {
  std::string answer, error;
  if (!gSetup->server->Command(QJsonDocument(command).toJson(QJsonDocument::Compact).toStdString(), answer, error,
                               std::chrono::minutes(2))) {
    std::fprintf(stderr, "stand-in: %s\n", error.c_str());
    std::abort();
  }
  return answer;
}

double ServerSeconds() {
  return QJsonDocument::fromJson(QByteArray::fromStdString(Command({{"state", true}})))
      .object()["fixture_get_seconds"]
      .toDouble();
}

void RunEventsFor(const std::function<bool()>& done) {
  while (!done()) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// A new database file with the schema and the manufacturers (for the parts that store alone).
QString FreshDatabase(const char* name, bool withManufacturers) {
  const QString path = QString::fromStdString(gSetup->folder + "/" + name);
  QFile::remove(path);
  kel::LocalFixtureDB db(path);
  if (withManufacturers) {
    for (const auto& [id, maker] : gSetup->manufacturers) db.AddManufacturer(id, KEP::String(maker));
  }
  return path;
}

// The whole synchronisation: an empty database brought to the server's 20,000 fixtures on the
// synchronisation thread, while the GUI thread runs its event loop (its longest wait between two
// 10 ms timer ticks is reported).
void BM_CloudSync(benchmark::State& state) {
  double serverSeconds = 0;
  qint64 longestGap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString path = FreshDatabase("sync.db", false);
    auto db = std::make_shared<kel::LocalFixtureDB>(path);
    QNetworkAccessManager manager;
    kel::CloudDB client(&manager, gSetup->host, KEP::String(), KEP::String(), db, nullptr, std::chrono::minutes(10),
                        std::chrono::milliseconds(0));
    int inSync = 0;
    QObject::connect(&client, &kel::CloudDB::InSync, [&] { ++inSync; });
    QElapsedTimer sinceTick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestGap = std::max(longestGap, sinceTick.restart());
    });
    const double serverBefore = ServerSeconds();
    state.ResumeTiming();
    sinceTick.start();
    ticker.start(10);
    client.StartSync();
    RunEventsFor([&] { return inSync > 0; });
    state.PauseTiming();
    ticker.stop();
    serverSeconds = ServerSeconds() - serverBefore;
    if (db->GetGuids().size() != static_cast<std::size_t>(kFixtureCount)) {
      std::fprintf(stderr, "synchronised %zu fixtures\n", db->GetGuids().size());
      std::abort();
    }
    state.ResumeTiming();
  }
  state.counters["fixtures"] = kFixtureCount;
  state.counters["server_s"] = serverSeconds;
  state.counters["gui_longest_wait_ms"] = static_cast<double>(longestGap);
}

// Server and transfer: the 1,000 fixture pages fetched one after the other, nothing parsed.
void BM_FetchPages(benchmark::State& state) {
  double serverSeconds = 0;
  for (auto _ : state) {
    QNetworkAccessManager manager;
    const double serverBefore = ServerSeconds();
    gSetup->pages.clear();
    for (int version = 0; version < kFixtureCount; version += kPage) {
      const QUrl url = kel::EndpointUrl(QUrl("https://" + QString::fromStdString(gSetup->host.AsNarrow()) + "/"),
                                        "index.php/fixture/get",
                                        {{"startid", "0"}, {"count", "20"}, {"version", QString::number(version)},
                                         {"includeDfn", "1"}});
      QNetworkReply* reply = manager.get(kel::CloudRequest(url));
      RunEventsFor([&] { return reply->isFinished(); });
      gSetup->pages.push_back(reply->readAll());
      reply->deleteLater();
    }
    state.PauseTiming();
    serverSeconds = ServerSeconds() - serverBefore;
    state.ResumeTiming();
  }
  state.counters["server_s"] = serverSeconds;
}

// Parse: the pages read into records by the synchronisation's own reader.
void BM_ParsePages(benchmark::State& state) {
  for (auto _ : state) {
    gSetup->records.clear();
    gSetup->definitions.clear();
    for (const QByteArray& page : gSetup->pages) {
      if (page.contains("ERROR")) std::abort();
      kel::CloudReply::FixturePage read = kel::CloudReply::ReadPage(page);
      for (kel::CloudReply::PageEntry& record : read.Entries()) {
        if (record.kind != kel::CloudReply::PageRecord::kFixture) std::abort();
        gSetup->records.push_back(std::move(record.fixture->record));
        gSetup->definitions.push_back(std::move(record.fixture->utf8));
      }
    }
  }
  state.counters["fixtures"] = static_cast<double>(gSetup->records.size());
}

// Store (with decipher and class making) as the synchronisation does it, page by page: the page's
// classes built without the lock, then its rows written in one transaction. The class building,
// the database writes and their commits (with the log's checkpoints) are also timed apart, and a
// reader on another thread, as the GUI thread would be, measures its longest wait.
void BM_StoreRecords(benchmark::State& state) {
  double buildSeconds = 0, writeSeconds = 0, commitSeconds = 0;
  qint64 longestReadNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString path = FreshDatabase("store.db", true);
    buildSeconds = writeSeconds = commitSeconds = 0;
    longestReadNs = 0;
    {
      kel::LocalFixtureDB db(path);
      // A reader in the place of the GUI thread, on its own connection: its longest wait.
      std::atomic<bool> storing{true};
      std::thread reader([&] {
        while (storing) {
          QElapsedTimer read;
          read.start();
          bool exists = false;
          db.HasFixtureId(1, exists);
          longestReadNs = std::max(longestReadNs, read.nsecsElapsed());
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      state.ResumeTiming();
      QElapsedTimer timer;
      std::vector<kel::PreparedFixture> page;
      for (std::size_t first = 0; first < gSetup->records.size(); first += kPage) {
        timer.start();
        page.clear();
        for (std::size_t i = first; i < std::min(first + kPage, gSetup->records.size()); ++i) {
          page.push_back(kel::LocalFixtureDBImpl::Prepare(gSetup->records[i], gSetup->definitions[i]));
        }
        buildSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        timer.start();
        if (!db.Impl().BeginBatch()) std::abort();
        for (const kel::PreparedFixture& fixture : page) {
          bool exists = false;
          db.HasFixtureId(fixture.record.id, exists);
          if (!db.Impl().InsertPrepared(fixture)) std::abort();
        }
        const qint64 beforeCommit = timer.nsecsElapsed();
        if (!db.Impl().EndBatch()) std::abort();
        writeSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        commitSeconds += static_cast<double>(timer.nsecsElapsed() - beforeCommit) / 1e9;
      }
      state.PauseTiming();
      storing = false;
      reader.join();
    }
    state.ResumeTiming();
  }
  state.counters["build_s"] = buildSeconds;
  state.counters["write_s"] = writeSeconds;  // commits included
  state.counters["commit_s"] = commitSeconds;
  state.counters["longest_read_ms"] = static_cast<double>(longestReadNs) / 1e6;
}

// The yardstick: the same rows with bare bound statements in one transaction.
void BM_BareSqliteInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = FreshDatabase("bare.db", true).toStdString();
    // Record i holds real fixture i % n, as the server made them.
    rwbench::BareInsert(state, path, gSetup->records, gSetup->rows);
    state.ResumeTiming();
  }
}

void Prepare() {
  static Setup setup;
  gSetup = &setup;
  setup.folder = (std::filesystem::temp_directory_path() / ("rw_bench_cloud_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(setup.folder);
  const std::string caPath = setup.folder + "/ca.pem";
  std::string error;
  setup.server = rw::test::StandInProcess::Start(rw::test::StandInProcess::ScriptPath("cloud_server.py"),
                                                 {"--cert-out", caPath}, error);
  if (!setup.server) {
    std::fprintf(stderr, "stand-in: %s\n", error.c_str());
    std::abort();
  }
  std::ifstream in(RW_DEV_CONFIG);
  std::stringstream config;
  config << in.rdbuf() << "\n[cloud]\nextra_ca_file = " << caPath << "\n";
  const std::string configPath = setup.folder + "/bench.conf";
  std::ofstream(configPath) << config.str();
  if (!rw::DeploymentConfig::LoadFrom(configPath, error)) {
    std::fprintf(stderr, "configuration: %s\n", error.c_str());
    std::abort();
  }
  setup.host = KEP::String(("127.0.0.1:" + std::to_string(setup.server->Port())).c_str());

  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(RW_SHARED_DATA_DIR) / "fixtures")) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::map<std::string, int> makers;
  QJsonArray definitions;
  for (const std::string& file : files) {
    auto read = kel::FixtureClassFromJsonFile(KEP::String(file));
    if (!read) continue;
    rw::ComPtr<kel::FixtureClass> fixtureClass(read.Take());
    const std::string maker = rwbench::Utf8(fixtureClass->manufacturer.Text());
    auto [it, added] = makers.emplace(maker, static_cast<int>(makers.size()) + 1);
    if (added) setup.manufacturers.emplace_back(it->second, maker);
    const KEP::String json = kel::FixtureClassJsonText(*fixtureClass);
    setup.rows.push_back(rwbench::RowsOf(*fixtureClass, json));
    definitions.append(QJsonArray{QString::fromUtf16(json.Chars(), json.Len()), it->second});
  }
  QJsonArray makerRows;
  for (const auto& [id, name] : setup.manufacturers) makerRows.append(QJsonArray{id, QString::fromStdString(name)});
  if (Command({{"manufacturers", makerRows}, {"classes", QJsonArray{QJsonArray{1, "Fixture"}}}}) != "ok" ||
      Command({{"generate", QJsonObject{{"count", kFixtureCount}, {"definitions", definitions}, {"format", 0}}}}) !=
          "ok") {
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Prepare();
  // In this order: the fetch fills the pages that the parse reads, the parse the records that
  // the store and the bare insert write.
  benchmark::RegisterBenchmark("BM_CloudSync", BM_CloudSync)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("BM_FetchPages", BM_FetchPages)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("BM_ParsePages", BM_ParsePages)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("BM_StoreRecords", BM_StoreRecords)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("BM_BareSqliteInsert", BM_BareSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gSetup->server->Stop();
  std::error_code ignored;
  std::filesystem::remove_all(gSetup->folder, ignored);
  return 0;
}
