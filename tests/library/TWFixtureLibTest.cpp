// The database downloader and the library root against the stand-in server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <map>

#include "CloudTestSupport.h"
#include "LibraryTestSupport.h"
#include "LocalDbTestSupport.h"
#include "fixture/FixtureClassRegistry.h"
#include "fixture/json/FixtureClassJson.h"
#include "library/CloudSync.h"
#include "library/FileDownloader.h"
#include "library/TWFixtureLib.h"

namespace {

using namespace rwtest;

QJsonObject ServerRecord(const rw::ComPtr<kel::FixtureClass>& fixtureClass, int id, int manufacturer) {
  const KEP::String json = kel::FixtureClassJsonText(*fixtureClass);
  return {{"ID", QString::number(id)},
          {"GUID", QString::fromLatin1(fixtureClass->guid.AsString())},
          {"Name", "Spot"},
          {"Manufacturer", QString::number(manufacturer)},
          {"Class", "1"},
          {"Definition", QString::fromUtf16(json.Chars(), json.Len())},
          {"Format", "0"},
          {"Version", "1"}};
}

QString HostText(CloudServer& server, const char* name = "127.0.0.1") {
  return QString("%1:%2").arg(name).arg(server.Port());
}

bool Download(const QString& address, const QString& destination, QString& error) {
  TestApp();
  kel::FileDownloader downloader;
  int done = 0;
  QObject::connect(&downloader, &kel::FileDownloader::downloaded, [&] { ++done; });
  downloader.StartDownload(address, destination);
  EXPECT_TRUE(WaitFor([&] { return done > 0; }));
  Pump(std::chrono::milliseconds(50));
  EXPECT_EQ(done, 1);
  error = downloader.Error();
  return error.isEmpty();
}

TEST(FixtureLibraryPaths, LayOutTheLibraryFolder) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  EXPECT_EQ(kel::LocalLibraryPath("H"), data + "/VelmoraCo/FixtureLibrary/H/Schema2/ltcloud.db");
  EXPECT_TRUE(QFileInfo(data + "/VelmoraCo/FixtureLibrary/H/Schema2").isDir());
  EXPECT_EQ(kel::CloudLibraryUrl("H"), "https://H/Schema2/ltcloud.db");
  EXPECT_EQ(kel::WorkspaceDbPath(), KEP::ToKepString(data + "/VelmoraCo/FixtureLibrary/Workspace.db"));
}

// The folders made for the library copies hold the user's own data: under the usual umask each
// one made is the user's alone.
TEST(FixtureLibraryPaths, FoldersMadeForTheLibraryAreTheOwnersAlone) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QString host = QStringLiteral("private-%1").arg(QCoreApplication::applicationPid());
  const QString hostFolder = data + "/VelmoraCo/FixtureLibrary/" + host;
  QDir(hostFolder).removeRecursively();
  const mode_t before = ::umask(022);
  const QString path = kel::LocalLibraryPath(host);
  ::umask(before);
  ASSERT_FALSE(path.isEmpty());
  for (const QString& folder : {hostFolder, hostFolder + "/Schema2"}) {
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0) << folder.toStdString();
    EXPECT_EQ(QString::number(info.st_mode & 07777, 8).toStdString(), "700") << folder.toStdString();
  }
  QDir(hostFolder).removeRecursively();
}

TEST(FileDownloader, StoresOnlyACheckedFixtureDatabase) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  auto fixtureClass = MakeClass("Spot", "Acme", {1, 2});
  server.Ok({{"manufacturers", QJsonArray{QJsonArray{1, "Acme"}}}, {"classes", QJsonArray{QJsonArray{1, "Spot"}}}});
  server.Ok({{"fixtures", QJsonArray{ServerRecord(fixtureClass, 1, 1)}}});
  const QString host = HostText(server);
  const QString path = kel::LocalLibraryPath(host);
  QFile::remove(path);
  QString error;

  struct Case {
    const char* fault;
    const char* reason;
  };
  for (const Case& bad : {Case{"404", "download failed"}, Case{"html", "not a fixture database"},
                          Case{"truncate", ""}}) {
    server.Ok({{"faults", QJsonObject{{"Schema2/ltcloud.db", bad.fault}}}});
    EXPECT_FALSE(Download(kel::CloudLibraryUrl(host), path, error)) << bad.fault;
    EXPECT_TRUE(error.contains(bad.reason)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path)) << bad.fault;
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList()) << "no temporary file is left";
  }

  // Logs left beside the name by an earlier database (a crash, then the file removed) must not be
  // replayed into the new one.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    QFile stale(path + QLatin1String(suffix));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(4096, 'x'));
  }
  server.Ok({{"faults", QJsonObject{}}});
  ASSERT_TRUE(Download(kel::CloudLibraryUrl(host), path, error)) << error.toStdString();
  for (const char* suffix : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(QFileInfo::exists(path + QLatin1String(suffix)));
  {
    kel::LocalFixtureDB db(path);
    EXPECT_TRUE(db.HasGuid(fixtureClass->guid));
  }
  // A broken download later leaves the good file alone.
  const qint64 size = QFileInfo(path).size();
  server.Ok({{"faults", QJsonObject{{"Schema2/ltcloud.db", "html"}}}});
  EXPECT_FALSE(Download(kel::CloudLibraryUrl(host), path, error));
  EXPECT_EQ(QFileInfo(path).size(), size);
}

// A loopback HTTP server of the test's own that answers one request with the bytes the test hands
// it, when it hands them, and closes the connection only when told.
class RawHttpServer {
 public:
  RawHttpServer() {
    TestApp();
    EXPECT_TRUE(mServer.listen(QHostAddress::LocalHost));
    QObject::connect(&mServer, &QTcpServer::newConnection, [this] { mSocket = mServer.nextPendingConnection(); });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/Schema2/ltcloud.db").arg(mServer.serverPort()); }
  bool WaitForRequest() {
    return WaitFor([this] { return mSocket != nullptr && mSocket->bytesAvailable() > 0; });
  }
  // The head of a 200 answer; with a length when `length` is not negative.
  void SendHead(qint64 length) {
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (length >= 0) head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    Send(head + "\r\n");
  }
  void Send(const QByteArray& bytes) {
    mSocket->write(bytes);
    mSocket->flush();
  }
  void Close() { mSocket->disconnectFromHost(); }

 private:
  QTcpServer mServer;
  QTcpSocket* mSocket = nullptr;
};

// The sizes of the regular files in the folder that this process holds open, named or not yet
// named (a temporary file may have no name until it is renamed into place).
std::vector<qint64> OpenFileSizesIn(const QString& folder) {
  std::vector<qint64> sizes;
  const std::string prefix = QDir(folder).canonicalPath().toStdString() + "/";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (error || target.string().rfind(prefix, 0) != 0) continue;
    if (entry.is_regular_file(error)) sizes.push_back(static_cast<qint64>(entry.file_size(error)));
  }
  return sizes;
}

// The body reaches the temporary file as it arrives, not at the end; a body beyond the limit is
// refused as soon as its length or its bytes pass it, with the reason, and nothing is written.
TEST(FileDownloader, WritesTheBodyAsItArrivesAndRefusesOneBeyondItsLimit) {
  const QString folder = QString::fromStdString(rw::test::TestHome()) + "/download";
  QDir(folder).removeRecursively();
  const QString path = folder + "/ltcloud.db";
  {
    kel::LocalFixtureDB source(folder + "/source/ltcloud.db");
    ASSERT_TRUE(source.AddManufacturer(1, KEP::String("Acme")));
  }
  const QByteArray body = rwtest::FileBytes(folder + "/source/ltcloud.db");
  ASSERT_GT(body.size(), 1000);
  const auto temporaries = [&] { return QDir(folder).entryInfoList({"ltcloud.db.*"}, QDir::Files | QDir::Hidden); };
  const auto names = [&] {
    std::string text;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
      text += info.fileName().toStdString() + " " + std::to_string(info.size()) + "; ";
    return text;
  };

  {
    RawHttpServer server;
    kel::FileDownloader downloader;
    int done = 0;
    QObject::connect(&downloader, &kel::FileDownloader::downloaded, [&] { ++done; });
    downloader.StartDownload(server.Url(), path);
    ASSERT_TRUE(server.WaitForRequest());
    const qint64 half = body.size() / 2;
    server.SendHead(-1);
    server.Send(body.left(half));
    EXPECT_TRUE(WaitFor([&] { return OpenFileSizesIn(folder) == std::vector<qint64>{half}; }, std::chrono::seconds(10)))
        << names();
    EXPECT_EQ(done, 0);
    server.Send(body.mid(half));
    server.Close();
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_EQ(downloader.Error(), QString());
    EXPECT_EQ(rwtest::FileBytes(path), body);
    EXPECT_TRUE(temporaries().isEmpty()) << names();
  }

  for (const bool announced : {true, false}) {
    RawHttpServer server;
    kel::FileDownloader downloader;
    downloader.SetMaxBytes(body.size() - 1);
    int done = 0;
    QObject::connect(&downloader, &kel::FileDownloader::downloaded, [&] { ++done; });
    downloader.StartDownload(server.Url(), path);
    ASSERT_TRUE(server.WaitForRequest());
    // The connection stays open: the download ends because of the limit, not the end of the reply.
    server.SendHead(announced ? body.size() : -1);
    server.Send(announced ? body.left(100) : body);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }, std::chrono::seconds(10))) << announced;
    EXPECT_TRUE(downloader.Error().contains("larger than")) << downloader.Error().toStdString();
    EXPECT_TRUE(downloader.Error().contains(QString::number(body.size() - 1) + " bytes"))
        << downloader.Error().toStdString();
    EXPECT_EQ(rwtest::FileBytes(path), body) << "the file downloaded before stays";
    EXPECT_TRUE(temporaries().isEmpty()) << names();
    Pump(std::chrono::milliseconds(50));
    EXPECT_EQ(done, 1);
  }
}

TEST(TWFixtureLib, OpensBothServersDownloadsAMissingDatabaseAndKeepsNames) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  auto stored = MakeClass("Spot", "Acme", {1, 2});
  server.Ok({{"manufacturers", QJsonArray{QJsonArray{1, "Acme"}}}, {"classes", QJsonArray{QJsonArray{1, "Spot"}}}});
  server.Ok({{"fixtures", QJsonArray{ServerRecord(stored, 1, 1)}}});
  const QString active = HostText(server);
  const QString production = HostText(server, "localhost");  // the same stand-in under another name
  QFile::remove(kel::LocalLibraryPath(active));
  QFile::remove(kel::LocalLibraryPath(production));

  QNetworkAccessManager manager;
  kel::TWFixtureLib library(&manager);
  library.EnableStore(1, true);
  EXPECT_EQ(library.Composite().GetChild(1), nullptr) << "no database open yet";

  QString error;
  for (const QString& host : {production, active}) {
    if (!QFileInfo::exists(kel::LocalLibraryPath(host))) {
      ASSERT_TRUE(Download(kel::CloudLibraryUrl(host), kel::LocalLibraryPath(host), error)) << error.toStdString();
    }
  }
  library.OpenProductionLibrary(production, KEP::String(), KEP::String());
  library.OpenCloudLibrary(active, KEP::String("clouduser"), KEP::String("cloudpass"));
  EXPECT_EQ(library.Composite().GetChild(0), &library.Workspace());
  EXPECT_EQ(library.Composite().GetChild(1), library.ActiveDatabase().get());
  EXPECT_EQ(library.Composite().GetChild(2), library.ProductionDatabase().get());
  ASSERT_NE(library.GetCloudDB(), nullptr);
  EXPECT_EQ(library.GetCloudDB()->BaseUrl().toString(), "https://" + active + "/");

  EXPECT_TRUE(library.FindClassByGuid(stored->guid));
  EXPECT_TRUE(library.MatchesStoredFixture(stored->guid, false, nullptr, nullptr));
  const KEP::String acme("ACME");  // KEP::String equality ignores letter case
  EXPECT_TRUE(library.MatchesStoredFixture(stored->guid, true, nullptr, &acme));
  const KEP::String other("Other");
  EXPECT_FALSE(library.MatchesStoredFixture(stored->guid, false, &other, nullptr));

  EXPECT_FALSE(library.AddManufacturerName("Acme"));
  EXPECT_TRUE(library.AddManufacturerName("Newco"));
  EXPECT_TRUE(library.HasManufacturer("Newco"));
  EXPECT_TRUE(library.HasManufacturerText(KEP::String("Acme")));

  library.EnableStore(2, false);
  EXPECT_EQ(library.Composite().GetChild(2), nullptr);
  library.CloseProductionLibrary();
  EXPECT_EQ(library.GetProductionCloudDB(), nullptr);

  // Switching the active server replaces its client.
  library.OpenCloudLibrary(production, KEP::String(), KEP::String());
  EXPECT_EQ(library.GetCloudDB()->BaseUrl().toString(), "https://" + production + "/");
}

TEST(TWFixtureLib, OnlyTheClassesTheServerAcceptedLeaveTheWorkspace) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  QNetworkAccessManager manager;
  const QString host = HostText(server);
  {
    kel::TWFixtureLib library(&manager);
    library.AddWorkspaceClass(MakeClass("Mine", "Acme", {1}).get());
    std::string error;
    ASSERT_TRUE(library.SaveWorkspace(error)) << error;
  }
  kel::TWFixtureLib library(&manager);
  ASSERT_TRUE(library.LoadWorkspace());
  EXPECT_EQ(library.Workspace().Count(), 1u);

  library.OpenCloudLibrary(host, KEP::String("clouduser"), KEP::String("wrong"));
  int finished = 0;
  QObject::connect(library.GetCloudDB(), &kel::CloudDB::Finished, [&] { ++finished; });
  ASSERT_TRUE(library.UploadWorkspace());
  ASSERT_TRUE(WaitFor([&] { return finished == 1; }));
  EXPECT_EQ(library.Workspace().Count(), 1u) << "a failed upload keeps the workspace";

  library.OpenCloudLibrary(host, KEP::String("clouduser"), KEP::String("cloudpass"));
  int inSync = 0;
  finished = 0;
  QObject::connect(library.GetCloudDB(), &kel::CloudDB::Finished, [&] { ++finished; });
  QObject::connect(library.GetCloudDB(), &kel::CloudDB::InSync, [&] { ++inSync; });
  ASSERT_TRUE(library.UploadWorkspace());
  ASSERT_TRUE(WaitFor([&] { return finished == 1; }));
  EXPECT_EQ(library.Workspace().Count(), 0u);
  EXPECT_EQ(server.State()["fixtures"].toInt(), 1);

  // A class the server refuses (it holds its GUID already) stays; the accepted one leaves.
  auto refused = MakeClass("Refused", "Acme", {1});
  auto accepted = MakeClass("Accepted", "Acme", {1});
  library.AddWorkspaceClass(refused.get());
  library.AddWorkspaceClass(accepted.get());
  const KEP::String json = kel::FixtureClassJsonText(*refused);
  server.Ok({{"fixtures", QJsonArray{QJsonObject{{"GUID", QString::fromLatin1(refused->guid.AsString())},
                                                 {"Name", "Refused"}, {"Manufacturer", "1"}, {"Class", "1"},
                                                 {"Definition", QString::fromUtf16(json.Chars(), json.Len())},
                                                 {"Format", "0"}, {"Version", "1"}}}}});
  finished = 0;
  ASSERT_TRUE(library.UploadWorkspace());
  ASSERT_TRUE(WaitFor([&] { return finished == 1; }));
  ASSERT_EQ(library.Workspace().Count(), 1u);
  EXPECT_EQ(library.Workspace().GetById(0).get(), refused.get());
  EXPECT_EQ(server.State()["fixtures"].toInt(), 3);

  // The uploaded fixtures come back through synchronisation.
  library.GetCloudDB()->StartSync();
  ASSERT_TRUE(WaitFor([&] { return inSync >= 1; }));
  EXPECT_EQ(library.ActiveDatabase()->GetGuids().size(), 3u);
}

KEP::String Upper(const KEP::String& text) { return KEP::ToKepString(KEP::ToQString(text).toUpper()); }

std::string Shown(const KEP::String* text) {
  return text != nullptr ? '"' + KEP::ToUtf8String(*text) + '"' : "none";
}

// The real fixtures stored as synchronisation stores them: the stored-fixture check answers as
// the stored class would for every fixture, with the names as stored, in other letter case,
// padded, changed or left out, and it makes no fixture class to answer.
TEST(TWFixtureLib, StoredFixtureCheckAnswersAsTheStoredClassWithoutMakingOne) {
  QNetworkAccessManager manager;
  kel::TWFixtureLib library(&manager);
  const QString host = QStringLiteral("matches-%1").arg(QCoreApplication::applicationPid());
  QFile::remove(kel::LocalLibraryPath(host));
  library.OpenCloudLibrary(host, KEP::String(), KEP::String());
  kel::LocalFixtureDB& db = *library.ActiveDatabase();

  std::vector<rw::ComPtr<kel::FixtureClass>> stored;
  std::map<std::string, std::int32_t> manufacturers;
  for (const std::string& file : RealFixtureFiles()) {
    auto read = kel::FixtureClassFromJsonFile(KEP::String(file));
    if (!read) continue;
    rw::ComPtr<kel::FixtureClass> fixtureClass(read.Take());
    const std::string maker = KEP::ToUtf8String(fixtureClass->manufacturer.Text());
    auto [entry, added] = manufacturers.emplace(maker, static_cast<std::int32_t>(manufacturers.size()) + 1);
    if (added) {
      ASSERT_TRUE(db.AddManufacturer(entry->second, fixtureClass->manufacturer.Text())) << maker;
    }
    const auto id = static_cast<std::int32_t>(stored.size()) + 1;
    ASSERT_TRUE(db.InsertFixture(RecordFor(*fixtureClass, id, entry->second))) << file;
    stored.push_back(fixtureClass);
  }
  ASSERT_GT(stored.size(), 600u);

  const KEP::String other("Other");
  std::uint64_t madeByCheck = 0;
  std::vector<std::string> differ;
  for (const auto& fixtureClass : stored) {
    // The rule the check keeps, applied to the class the database rebuilds from the stored data.
    rw::ComPtr<kel::IFixtureClass> rebuilt = db.FindByGuid(fixtureClass->guid);
    ASSERT_TRUE(rebuilt);
    const KEP::String storedName = kel::ClassName(rebuilt.get());
    const KEP::String storedMaker = kel::ClassManufacturer(rebuilt.get());
    auto expected = [&](const KEP::String* askedName, const KEP::String* askedMaker) {
      return (askedMaker == nullptr || storedMaker == *askedMaker) &&
             (askedName == nullptr || storedName == *askedName);
    };
    const KEP::String name = fixtureClass->name.Text();
    const KEP::String maker = fixtureClass->manufacturer.Text();
    const KEP::String upperName = Upper(name), upperMaker = Upper(maker);
    const KEP::String paddedName = KEP::ToKepString(KEP::ToQString(name) + " ");
    const KEP::String paddedMaker = KEP::ToKepString(" " + KEP::ToQString(maker));
    const std::pair<const KEP::String*, const KEP::String*> asked[] = {
        {nullptr, nullptr},    {&name, &maker},   {&upperName, &upperMaker}, {&paddedName, &maker},
        {&name, &paddedMaker}, {&other, &maker},  {&name, &other},           {&name, nullptr},
        {nullptr, &maker},     {&other, nullptr}, {nullptr, &upperMaker}};
    for (const auto& [askedName, askedMaker] : asked) {
      const std::uint64_t before = kel::registry::ClassesMade();
      const bool answer = library.MatchesStoredFixture(fixtureClass->guid, false, askedName, askedMaker);
      madeByCheck += kel::registry::ClassesMade() - before;
      if (answer != expected(askedName, askedMaker)) {
        differ.push_back(Shown(&name) + " by " + Shown(&maker) + ", asked " + Shown(askedName) + " by " +
                         Shown(askedMaker) + ": " + (answer ? "true" : "false"));
      }
    }
  }
  EXPECT_TRUE(differ.empty()) << differ.size() << " answers differ, the first: " << differ.front();
  EXPECT_EQ(madeByCheck, 0u) << "fixture classes made to answer " << stored.size() * 11 << " checks";

  // A GUID the database does not hold, and a database that is not open.
  EXPECT_FALSE(library.MatchesStoredFixture(sys::ClassId::CreateUnique(), false, nullptr, nullptr));
  EXPECT_FALSE(library.MatchesStoredFixture(stored.front()->guid, true, nullptr, nullptr));
}

// A host of the test's own whose local database does not exist yet.
QString FreshHost(const char* name) {
  const QString host =
      QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(QCoreApplication::applicationPid());
  QFile::remove(kel::LocalLibraryPath(host));
  return host;
}

// Pages as the server sends them, each text given as the bytes that come: a manufacturer page and
// a fixture page of one record each.
QByteArray ManufacturerPage(int id, const QByteArray& name) {
  return "{\"success\": true, \"data\": [{\"ID\": \"" + QByteArray::number(id) + "\", \"Name\": \"" + name +
         "\"}]}";
}

QByteArray FixturePage(kel::FixtureClass& fixtureClass, int id, int manufacturer, int modVersion,
                       const QByteArray& name) {
  const KEP::String json = kel::FixtureClassJsonText(fixtureClass);
  const QJsonObject record{{"ID", QString::number(id)},
                           {"GUID", QString::fromLatin1(fixtureClass.guid.AsString())},
                           {"Name", "@name@"},
                           {"Manufacturer", QString::number(manufacturer)},
                           {"Class", "1"},
                           {"Definition", QString::fromUtf16(json.Chars(), json.Len())},
                           {"Format", "0"},
                           {"Version", "1"},
                           {"VersionMod", QString::number(modVersion)}};
  QByteArray page = QJsonDocument(QJsonObject{{"success", true}, {"data", QJsonArray{record}}})
                        .toJson(QJsonDocument::Compact);
  page.replace("\"@name@\"", "\"" + name + "\"");
  return page;
}

// The page's manufacturer stored as the synchronisation stores it; its name as stored.
KEP::String StoreManufacturerPage(kel::LocalFixtureDB& db, const QByteArray& body) {
  const std::vector<kel::CloudSyncLogic::IdNameRecord> page = kel::CloudSyncLogic::ReadIdNamePage(body);
  EXPECT_EQ(page.size(), 1u);
  EXPECT_TRUE(db.AddManufacturer(page.at(0).id, page.at(0).name));
  return page.at(0).name;
}

// The page's fixture read, its class built and written (inserted or updated) as the
// synchronisation does; the fixture's name as the page gives it.
KEP::String StoreFixturePage(kel::LocalFixtureDB& db, const QByteArray& body) {
  std::vector<kel::CloudSyncLogic::PageRecord> page = kel::CloudSyncLogic::ReadPage(body);
  EXPECT_EQ(page.size(), 1u);
  kel::CloudSyncLogic::PageRecord& record = page.at(0);
  EXPECT_EQ(record.kind, kel::CloudSyncLogic::PageRecord::kFixture) << record.fault;
  const KEP::String name = record.fixture.record.name;
  bool exists = false;
  EXPECT_TRUE(db.HasFixtureId(record.fixture.record.id, exists));
  const kel::PreparedFixture prepared =
      kel::LocalFixtureDBImpl::Prepare(std::move(record.fixture.record), std::move(record.fixture.utf8));
  EXPECT_TRUE(exists ? db.Impl().UpdatePrepared(prepared) : db.Impl().InsertPrepared(prepared));
  return name;
}

// The answers of the check that differ from the rule applied to the class rebuilt from the stored
// data, for each of the names asked (both, either, neither).
std::vector<std::string> AnswersUnlikeTheClass(kel::TWFixtureLib& library, const sys::ClassId& guid,
                                               const std::vector<KEP::String>& names,
                                               const std::vector<KEP::String>& makers) {
  const rw::ComPtr<kel::IFixtureClass> rebuilt = library.ActiveDatabase()->FindByGuid(guid);
  std::vector<std::string> differ;
  const auto ask = [&](const KEP::String* name, const KEP::String* maker) {
    const bool expected = rebuilt && (maker == nullptr || kel::ClassManufacturer(rebuilt.get()) == *maker) &&
                          (name == nullptr || kel::ClassName(rebuilt.get()) == *name);
    const bool answer = library.MatchesStoredFixture(guid, false, name, maker);
    if (answer != expected) {
      differ.push_back("asked " + Shown(name) + " by " + Shown(maker) + ": " + (answer ? "true" : "false"));
    }
  };
  ask(nullptr, nullptr);
  for (const KEP::String& name : names) {
    ask(&name, nullptr);
    for (const KEP::String& maker : makers) ask(&name, &maker);
  }
  for (const KEP::String& maker : makers) ask(nullptr, &maker);
  return differ;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// Rows the synchronisation writes whose name columns are not the stored definition's names: the
// check answers as the class rebuilt from the stored definition does, never by the columns.
struct SyncedNames {
  const char* what;
  // The bytes of the "Name" of the manufacturer page and of the fixture page.
  QByteArray manufacturerName;
  QByteArray fixtureName;
  // The names inside the definition (UTF-8).
  const char* className;
  const char* classMaker;
};

const SyncedNames kSyncedNames[] = {
    {"names holding bytes that are not UTF-8", "H\xE4ndler", "Spot \xDC", "Spot \u00DC", "H\u00E4ndler"},
    {"a manufacturer renamed after its row was written", "Acme", "Spot", "Spot", "Acme Lighting"},
};

TEST(TWFixtureLib, StoredFixtureCheckAnswersAsTheDefinitionOfASynchronisedRow) {
  for (const SyncedNames& row : kSyncedNames) {
    SCOPED_TRACE(row.what);
    QNetworkAccessManager manager;
    kel::TWFixtureLib library(&manager);
    library.OpenCloudLibrary(FreshHost("synced-names"), KEP::String(), KEP::String());
    kel::LocalFixtureDB& db = *library.ActiveDatabase();
    auto sent = MakeClass(row.className, row.classMaker, {1, 2});
    const KEP::String columnMaker = StoreManufacturerPage(db, ManufacturerPage(1, row.manufacturerName));
    const KEP::String columnName = StoreFixturePage(db, FixturePage(*sent, 1, 1, 1, row.fixtureName));

    const rw::ComPtr<kel::IFixtureClass> rebuilt = db.FindByGuid(sent->guid);
    ASSERT_TRUE(rebuilt);
    const KEP::String className(std::string(row.className)), classMaker(std::string(row.classMaker));
    ASSERT_EQ(KEP::ToUtf8String(kel::ClassName(rebuilt.get())), row.className);
    ASSERT_EQ(KEP::ToUtf8String(kel::ClassManufacturer(rebuilt.get())), row.classMaker);
    ASSERT_FALSE(columnName == className && columnMaker == classMaker)
        << "the columns hold the class's names";

    std::vector<KEP::String> names{className}, makers{classMaker};
    if (!(columnName == className)) names.push_back(columnName);
    if (!(columnMaker == classMaker)) makers.push_back(columnMaker);
    const std::vector<std::string> differ = AnswersUnlikeTheClass(library, sent->guid, names, makers);
    EXPECT_TRUE(differ.empty()) << "the stored class is " << Shown(&className) << " by " << Shown(&classMaker)
                                << "; the columns say " << Shown(&columnName) << " by " << Shown(&columnMaker)
                                << Joined(differ);
  }
}

// The check follows every write of the row: an update answers the new definition at once, a page
// rolled back leaves the answer of the row as committed, a database opened anew (after a restart,
// or a download) answers the same while making the class once, and a row deleted is not stored.
TEST(TWFixtureLib, StoredFixtureCheckFollowsEveryWriteOfTheRow) {
  QNetworkAccessManager manager;
  const QString host = FreshHost("names-follow");
  auto spot = MakeClass("Spot", "Acme", {1, 2});
  const KEP::String first("Spot"), second("Spot Mk2"), third("Spot Mk3"), acme("Acme");
  const std::vector<KEP::String> names{first, second, third};
  {
    kel::TWFixtureLib library(&manager);
    library.OpenCloudLibrary(host, KEP::String(), KEP::String());
    kel::LocalFixtureDB& db = *library.ActiveDatabase();
    StoreManufacturerPage(db, ManufacturerPage(1, "Acme"));
    StoreFixturePage(db, FixturePage(*spot, 7, 1, 1, "Spot"));
    EXPECT_TRUE(library.MatchesStoredFixture(spot->guid, false, &first, &acme));

    StoreFixturePage(db,
                     FixturePage(*MakeClass("Spot Mk2", "Acme", {1, 2}, spot->guid), 7, 1, 2, "Spot Mk2"));
    EXPECT_TRUE(library.MatchesStoredFixture(spot->guid, false, &second, &acme));
    EXPECT_FALSE(library.MatchesStoredFixture(spot->guid, false, &first, &acme));

    // A page whose commit fails (a trigger breaks a foreign key checked at the commit), holding
    // the same record under the same mark with another definition.
    QSqlQuery query(db.GetDatabase());
    ASSERT_TRUE(query.exec("create table commit_parent (id integer primary key)"));
    ASSERT_TRUE(
        query.exec("create table commit_child (parent int references commit_parent(id) deferrable "
                   "initially deferred)"));
    ASSERT_TRUE(
        query.exec("create trigger fail_commit after update on fixture begin insert into commit_child "
                   "values (1); end"));
    ASSERT_TRUE(db.Impl().BeginBatch());
    StoreFixturePage(db,
                     FixturePage(*MakeClass("Spot Mk3", "Acme", {1, 2}, spot->guid), 7, 1, 2, "Spot Mk3"));
    ASSERT_FALSE(db.Impl().EndBatch());
    ASSERT_TRUE(query.exec("drop trigger fail_commit"));
    EXPECT_TRUE(library.MatchesStoredFixture(spot->guid, false, &second, &acme)) << "the page rolled back";
    const std::vector<std::string> differ = AnswersUnlikeTheClass(library, spot->guid, names, {acme});
    EXPECT_TRUE(differ.empty()) << Joined(differ);
  }

  kel::TWFixtureLib library(&manager);
  library.OpenCloudLibrary(host, KEP::String(), KEP::String());
  std::uint64_t before = kel::registry::ClassesMade();
  EXPECT_TRUE(library.MatchesStoredFixture(spot->guid, false, &second, &acme));
  EXPECT_EQ(kel::registry::ClassesMade() - before, 1u)
      << "classes made by the first check of a row read anew";
  before = kel::registry::ClassesMade();
  for (const KEP::String& name : names) library.MatchesStoredFixture(spot->guid, false, &name, &acme);
  EXPECT_EQ(kel::registry::ClassesMade() - before, 0u) << "classes made by the checks after it";
  const std::vector<std::string> differ = AnswersUnlikeTheClass(library, spot->guid, names, {acme});
  EXPECT_TRUE(differ.empty()) << Joined(differ);

  ASSERT_TRUE(library.ActiveDatabase()->DeleteFixture(7));
  EXPECT_FALSE(library.MatchesStoredFixture(spot->guid, false, nullptr, nullptr));
  EXPECT_FALSE(library.MatchesStoredFixture(spot->guid, false, &second, &acme));
}

}  // namespace
