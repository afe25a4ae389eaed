// The cloud stand-in server for the library tests: started per test on a free loopback port with
// a fresh certificate that the deployment configuration trusts through [cloud] extra_ca_file.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "base/config/DeploymentConfig.h"
#include "library/CloudDB.h"
#include "support/StandInProcess.h"
#include "support/TestSupport.h"

namespace rwtest {

// The process's Qt application object (the tests run Qt event loops).
inline QCoreApplication& TestApp() {
  static int argc = 1;
  static char name[] = "rw_library_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);  // lives as long as the process
  return *QCoreApplication::instance();
}

// Runs the event loop until the condition holds or the time is up; the condition's last answer.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  TestApp();
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Runs the event loop for the time given.
inline void Pump(std::chrono::milliseconds time) {
  WaitFor([] { return false; }, time);
}

// The development configuration plus the extra lines, made process-wide; the development
// configuration comes back when the object goes.
class ScopedConfig {
 public:
  explicit ScopedConfig(const std::string& extra) {
    std::ifstream in(RW_DEV_CONFIG);
    std::stringstream text;
    text << in.rdbuf() << "\n" << extra << "\n";
    const std::string path = rw::test::TestHome() + "/cloud-test.conf";
    std::ofstream(path) << text.str();
    std::string error;
    EXPECT_TRUE(rw::DeploymentConfig::LoadFrom(path, error)) << error;
  }
  ~ScopedConfig() {
    std::string error;
    rw::DeploymentConfig::LoadFrom(RW_DEV_CONFIG, error);
  }
};

// An anonymous cloud client that starts synchronising `db` with the server at `host` at once,
// ticking every ten minutes and without pauses between pages; it counts the times it was in sync.
struct SyncingClient {
  SyncingClient(const KEP::String& host, std::shared_ptr<kel::LocalFixtureDB> db)
      : client(&manager, host, KEP::String(), KEP::String(), std::move(db), nullptr, std::chrono::minutes(10),
               std::chrono::milliseconds(0)) {
    QObject::connect(&client, &kel::CloudDB::InSync, [this] { ++inSync; });
    client.StartSync();
  }

  QNetworkAccessManager manager;
  kel::CloudDB client;
  int inSync = 0;
};

// The braced GUID texts of the fixtures a local database holds.
inline std::set<std::string> LocalGuids(kel::LocalFixtureDB& db) {
  std::set<std::string> guids;
  for (const sys::ClassId& guid : db.GetGuids()) guids.insert(guid.AsString());
  return guids;
}

class CloudServer {
 public:
  CloudServer() {
    TestApp();  // before any network manager of the test is made
    static int counter = 0;
    mCaPath = rw::test::TestHome() + "/cloud-ca-" + std::to_string(++counter) + ".pem";
    std::string error;
    mProcess = rw::test::StandInProcess::Start(rw::test::StandInProcess::ScriptPath("cloud_server.py"),
                                               {"--cert-out", mCaPath}, error);
    EXPECT_TRUE(mProcess) << error;
    mConfig = std::make_unique<ScopedConfig>("[cloud]\nextra_ca_file = " + mCaPath +
                                             "\ndb_user1 = clouduser\ndb_password1 = cloudpass");
  }

  bool Ok() const { return mProcess != nullptr; }
  // The stand-in's certificate, to trust it.
  const std::string& CaPath() const { return mCaPath; }
  int Port() const { return mProcess->Port(); }
  KEP::String Host() const { return KEP::String(("127.0.0.1:" + std::to_string(Port())).c_str()); }
  void Stop() { mProcess->Stop(); }

  // Sends a command object; the answer's text.
  std::string Command(const QJsonObject& command) {
    std::string answer, error;
    const QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(mProcess->Command(line.toStdString(), answer, error)) << error;
    return answer;
  }
  void Ok(const QJsonObject& command) { EXPECT_EQ(Command(command), "ok"); }
  // Sends a command line as it stands (for texts Qt would not write, such as a lone surrogate).
  void OkText(const std::string& line) {
    std::string answer, error;
    EXPECT_TRUE(mProcess->Command(line, answer, error)) << error;
    EXPECT_EQ(answer, "ok");
  }
  QJsonArray Requests() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(Command({{"requests", true}}))).array();
  }
  QJsonObject State() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(Command({{"state", true}}))).object();
  }
  // The braced GUID texts of the fixtures the server holds.
  std::set<std::string> Guids() {
    std::set<std::string> guids;
    for (const QJsonValue& guid : State()["guids"].toArray()) guids.insert(guid.toString().toStdString());
    return guids;
  }
  // "GET manufacturer/get?startid=2&count=2" per request, without the "/index.php/" prefix.
  std::vector<std::string> RequestLines() {
    std::vector<std::string> lines;
    for (const QJsonValue& value : Requests()) {
      const QJsonObject request = value.toObject();
      QString path = request["path"].toString();
      if (path.startsWith("/index.php/")) path = path.mid(11);
      QString line = request["method"].toString() + " " + path;
      if (!request["query"].toString().isEmpty()) line += "?" + request["query"].toString();
      lines.push_back(line.toStdString());
    }
    return lines;
  }

 private:
  std::string mCaPath;
  std::unique_ptr<rw::test::StandInProcess> mProcess;
  std::unique_ptr<ScopedConfig> mConfig;
};

}  // namespace rwtest
