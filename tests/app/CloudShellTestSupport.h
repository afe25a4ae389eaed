// Shared set-up of the shell tests that run the main window against the cloud stand-ins.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>

#include "../library/CloudTestSupport.h"
#include "AppTestSupport.h"
#include "TestWindow.h"
#include "base/settings/CloudServers.h"
#include "editor/WorkspaceTestSupport.h"
#include "editor/data/Mode.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/WorkspaceTree.h"
#include "fixture/json/FixtureClassJson.h"

namespace rwtest {

// One stand-in is the production server, another the "Public" and "Dev" servers, each with its
// own local database; both certificates are trusted. The hosts are read once per process, so the
// configuration must be in place before any window asks for them.
struct CloudSetUp {
  CloudSetUp() {
    EnsureShellApplication();
    production = std::make_unique<CloudServer>();
    server = std::make_unique<CloudServer>();
    const std::string trusted = rw::test::TestHome() + "/cloud-trusted.pem";
    {
      QFile out(QString::fromStdString(trusted));
      EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      for (const auto* standIn : {production.get(), server.get()}) {
        QFile in(QString::fromStdString(standIn->CaPath()));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        out.write(in.readAll());
      }
    }
    const std::string host = "127.0.0.1:" + std::to_string(server->Port());
    config = std::make_unique<ScopedConfig>(
        "[cloud]\nextra_ca_file = " + trusted + "\ndb_user1 = clouduser\ndb_password1 = cloudpass" +
        "\n[FixtureCloudServers]\nHost0 = 127.0.0.1:" + std::to_string(production->Port()) + "\nHost1 = " + host +
        "\nHost2 = " + host);
    for (auto* standIn : {production.get(), server.get()})
      standIn->Ok({{"manufacturers", QJsonArray{QJsonArray{1, "Acme"}}}, {"classes", QJsonArray{QJsonArray{1, "Spot"}}}});
    SetFixtureCloudServerIndex(1);
  }
  bool HostsConfigured() const { return FixtureCloudServerHostAt(1) == QString("127.0.0.1:%1").arg(server->Port()); }

  std::unique_ptr<CloudServer> production;
  std::unique_ptr<CloudServer> server;
  std::unique_ptr<ScopedConfig> config;
};

inline std::unique_ptr<TestWindow> SignedInWindow(const std::string& account) {
  auto window = std::make_unique<TestWindow>(std::make_unique<RootShellLibrary>(),
                                             [account] { return std::make_unique<SignedInAccount>(account); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->UserName() == QString::fromStdString(account); }, 30000));
  return window;
}

// A valid fixture added to the workspace tree and selected.
inline FixtureNode* AddSelectedFixture(TestWindow& window, const char* name, const char* manufacturer = "Acme") {
  auto fixture = ValidFixture(name, manufacturer);
  return window.Tree()->Model()->AddFixtureNode(ClassOf(*fixture).get(), window.Tree()->selectionModel(),
                                                false);
}

// How often the stand-in received the request line ("POST fixture/add").
inline int CountRequests(CloudServer& server, const std::string& line) {
  const auto lines = server.RequestLines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A fixture whose one mode has no cells: it fails the integrity check.
inline std::unique_ptr<Fe::Fixture> FailingFixture(const char* name) {
  auto fixture = std::make_unique<Fe::Fixture>("owner");
  fixture->SetName(KEP::String(name));
  fixture->SetManufacturer(KEP::String("Acme"));
  fixture->AddMode(new Fe::Mode(KEP::String("Empty")));
  return fixture;
}

// A fixture record of the stand-in's "fixtures" command holding the fixture's definition, with
// manufacturer and class 1.
inline QJsonObject FixtureRecord(int id, const Fe::Fixture& fixture) {
  auto fixtureClass = ClassOf(fixture);
  const KEP::String json = kel::FixtureClassJsonText(*fixtureClass);
  const KEP::String name = fixture.GetName();
  return QJsonObject{{"ID", QString::number(id)},
                     {"GUID", QString::fromLatin1(fixtureClass->guid.AsString())},
                     {"Name", QString::fromUtf16(name.Chars(), name.Len())},
                     {"Manufacturer", "1"},
                     {"Class", "1"},
                     {"Definition", QString::fromUtf16(json.Chars(), json.Len())},
                     {"Format", "0"},
                     {"Version", "1"}};
}

}  // namespace rwtest
