// Cloud transfers are bounded by silence, not by their total time: an answer that is slow as a
// whole but keeps coming completes, one that stops ends within the bound. Each kind of transfer
// (a fixture page of the synchronisation, an upload, the library download) against the stand-in.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <iostream>

#include "fixture/json/FixtureClassJson.h"
#include "library/FileDownloader.h"
#include "library/TWFixtureLib.h"

#include "CloudTestSupport.h"
#include "LibraryTestSupport.h"
#include "LocalDbTestSupport.h"

namespace {

using namespace rwtest;
using std::chrono::milliseconds;

// The bound the tests give every transfer, and the pause after each trickled piece (well below it).
constexpr milliseconds kBound{1000};
constexpr double kPauseSeconds = 0.2;

struct Outcome {
  bool ended = false;
  bool succeeded = false;
  qint64 ms = 0;
};

// Runs the event loop until `ended` holds (or 20 s pass); how long that took.
Outcome Await(const std::function<bool()>& ended, const std::function<bool()>& succeeded, const QElapsedTimer& clock) {
  Outcome outcome;
  outcome.ended = WaitFor(ended, std::chrono::seconds(20));
  outcome.ms = clock.elapsed();
  outcome.succeeded = outcome.ended && succeeded();
  return outcome;
}

Outcome SyncAPage(CloudServer& server) {
  auto fixtureClass = MakeClass("Spot", "Acme", {1, 2, 4});
  const KEP::String json = kel::FixtureClassJsonText(*fixtureClass);
  server.Ok({{"manufacturers", QJsonArray{QJsonArray{1, "Acme"}}}, {"classes", QJsonArray{QJsonArray{1, "Spot"}}}});
  server.Ok({{"fixtures", QJsonArray{QJsonObject{{"ID", "1"},
                                                 {"GUID", QString::fromLatin1(fixtureClass->guid.AsString())},
                                                 {"Name", "Spot"},
                                                 {"Manufacturer", "1"},
                                                 {"Class", "1"},
                                                 {"Definition", QString::fromUtf16(json.Chars(), json.Len())},
                                                 {"Format", "0"},
                                                 {"Version", "1"}}}}});
  QNetworkAccessManager manager;
  auto db = std::make_shared<kel::LocalFixtureDB>(FreshDbPath("silence.db"));
  kel::CloudDB client(&manager, server.Host(), KEP::String(), KEP::String(), db, nullptr, std::chrono::minutes(10),
                      milliseconds(0));
  client.SetRequestTimeout(kBound);
  int inSync = 0;
  bool down = false;
  QObject::connect(&client, &kel::CloudDB::InSync, [&] { ++inSync; });
  QObject::connect(&client, &kel::CloudDB::ConnectionWatch, [&](bool up) { down = down || !up; });
  QElapsedTimer clock;
  clock.start();
  client.StartSync();
  return Await([&] { return inSync > 0 || down; },
               [&] {
                 bool exists = false;
                 return inSync > 0 && db->HasFixtureId(1, exists) && exists;
               },
               clock);
}

Outcome UploadAFixture(CloudServer& server) {
  QNetworkAccessManager manager;
  auto db = std::make_shared<kel::LocalFixtureDB>(FreshDbPath("silence-upload.db"));
  kel::CloudDB client(&manager, server.Host(), KEP::String("clouduser"), KEP::String("cloudpass"), db);
  client.SetRequestTimeout(kBound);
  int finished = 0;
  QObject::connect(&client, &kel::CloudDB::Finished, [&] { ++finished; });
  utl::InterfaceArray<kel::IFixtureClass> classes;
  auto fixtureClass = MakeClass("Wash", "Acme", {4});
  classes.Add(fixtureClass.get());
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(client.UploadFixtures(classes));
  return Await([&] { return finished > 0; }, [&] { return !client.LastTransferFailed(); }, clock);
}

Outcome DownloadTheLibrary(CloudServer& server) {
  const QString destination = QString::fromStdString(rw::test::TestHome() + "/silence-download.db");
  QFile::remove(destination);
  kel::FileDownloader downloader;
  downloader.SetSilenceBound(kBound);
  int done = 0;
  QObject::connect(&downloader, &kel::FileDownloader::downloaded, [&] { ++done; });
  QElapsedTimer clock;
  clock.start();
  downloader.StartDownload(kel::CloudLibraryUrl(QString("127.0.0.1:%1").arg(server.Port())), destination);
  const Outcome outcome = Await([&] { return done > 0; }, [&] { return downloader.Error().isEmpty(); }, clock);
  if (outcome.ended && !outcome.succeeded) {
    EXPECT_TRUE(downloader.Error().contains("sent nothing for 1 s")) << downloader.Error().toStdString();
  }
  EXPECT_EQ(QFileInfo::exists(destination), outcome.succeeded);
  return outcome;
}

struct Transfer {
  const char* what;
  const char* path;  // the request whose answer is trickled or silent
  int pieceBytes;    // the trickle's piece: small enough that the answer takes several bounds
  std::function<Outcome(CloudServer&)> run;
};

const std::vector<Transfer> kTransfers = {
    {"fixture page", "fixture/get", 300, SyncAPage},
    {"upload", "fixture/add", 1, UploadAFixture},
    {"library download", "Schema2/ltcloud.db", 2048, DownloadTheLibrary},
};

TEST(CloudSilence, AnAnswerSlowerThanTheBoundThatNeverPausesThatLongCompletes) {
  for (const Transfer& transfer : kTransfers) {
    CloudServer server;
    ASSERT_TRUE(server.Ok());
    server.Ok({{"trickle", QJsonObject{{"bytes", transfer.pieceBytes}, {"pause", kPauseSeconds}}}});
    server.Ok({{"faults", QJsonObject{{transfer.path, "trickle"}}}});
    const Outcome outcome = transfer.run(server);
    EXPECT_TRUE(outcome.succeeded) << transfer.what << " after " << outcome.ms << " ms";
    // The answer as a whole took longer than the bound, else the case shows nothing.
    EXPECT_GT(outcome.ms, 2 * kBound.count()) << transfer.what;
    std::cout << "trickled " << transfer.what << ": completed in " << outcome.ms << " ms (bound " << kBound.count()
              << " ms)\n";
  }
}

TEST(CloudSilence, ASilentAnswerEndsWithinTheBound) {
  for (const Transfer& transfer : kTransfers) {
    CloudServer server;
    ASSERT_TRUE(server.Ok());
    server.Ok({{"faults", QJsonObject{{transfer.path, "silent"}}}});
    const Outcome outcome = transfer.run(server);
    server.Ok({{"faults", QJsonObject{}}});
    EXPECT_TRUE(outcome.ended && !outcome.succeeded) << transfer.what;
    EXPECT_GE(outcome.ms, kBound.count() * 9 / 10) << transfer.what;  // Qt's timers may fire 5% early
    EXPECT_LT(outcome.ms, kBound.count() + 2000) << transfer.what;
  }
}

}  // namespace
