// Tests of the settings store: checks and warnings, caching, persistence, observers, the
// credential-store key and the cloud server lists.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/config/DeploymentConfig.h"
#include "base/settings/CloudServers.h"
#include "base/settings/CredentialStore.h"
#include "base/settings/GlobalSettings.h"
#include "base/settings/SettingsKeyTable.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

namespace {

using rw::test::WarningCapture;

// A credential store that is never reachable, like a session without a Secret Service.
class NoCredentialStore : public CredentialStore {
 public:
  bool Available() override { return false; }
  std::optional<QString> Read(const CredentialAddress&) override { return std::nullopt; }
  bool Write(const CredentialAddress&, const QString&) override { return false; }
};

std::string SettingsFileText() {
  QSettings settings;
  settings.sync();
  QFile file(settings.fileName());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

class GlobalSettingsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    QCoreApplication::setOrganizationName(QStringLiteral("VelmoraCo"));
    QCoreApplication::setApplicationName(QStringLiteral("Rigwright"));
    SetCredentialStore(std::make_shared<MemoryCredentialStore>());
  }
  // Every test starts from an empty settings file, as in a fresh home: a repeated run of the test
  // binary keeps its home and so the values an earlier run stored.
  void SetUp() override { QSettings().clear(); }
};

// Each test uses keys of its own: the cache lives for the whole process. Tests of a key's first
// read, of what a set notifies, and of the server lists filled on first use, run in a fresh
// process, so that a repeated run of the test binary meets them new.

TEST_F(GlobalSettingsTest, UndefinedKeyReadsZeroAndWarnsOnlyOnFirstRead) {
  RW_EXPECT_IN_FRESH_PROCESS({
    WarningCapture capture;
    EXPECT_FALSE(GlobalSettings::value<bool>("undeclaredFlag"));
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_EQ(lines[0].text, "key not defined: undeclaredFlag");
    EXPECT_EQ(lines[0].function, "GlobalSettings::Private::checkSetting");

    EXPECT_FALSE(GlobalSettings::value<bool>("undeclaredFlag"));
    EXPECT_EQ(capture.Lines().size(), 1u);

    // Every set of an undefined key warns again; the value then reads back.
    GlobalSettings::setValue<bool>("undeclaredFlag", true);
    EXPECT_TRUE(GlobalSettings::value<bool>("undeclaredFlag"));
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"key not defined: undeclaredFlag",
                                                         "key not defined: undeclaredFlag"}));
  });
}

TEST_F(GlobalSettingsTest, TypeMismatchWarnsDeclaredTypeFirstAndConverts) {
  RW_EXPECT_IN_FRESH_PROCESS({
    {
      QSettings settings;
      settings.setValue(QStringLiteral("SoundLibraryPath"), QStringLiteral("12x"));
      settings.setValue(QStringLiteral("LumatidePath"), QStringLiteral("42"));
    }
    WarningCapture capture;
    EXPECT_EQ(GlobalSettings::value<int>("SoundLibraryPath"), 0);
    EXPECT_EQ(GlobalSettings::value<int>("LumatidePath"), 42);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"value type not match: QString vs int",
                                                         "value type not match: QString vs int"}));
    // The cached text still reads as text, without a further check.
    EXPECT_EQ(GlobalSettings::value<QString>("LumatidePath"), QStringLiteral("42"));
    EXPECT_EQ(capture.Lines().size(), 2u);
  });
}

TEST_F(GlobalSettingsTest, DefaultsComeFromTheFirstDefinition) {
  WarningCapture capture;
  EXPECT_EQ(SettingsKeyCount(), 70u);
  EXPECT_FALSE(GlobalSettings::value<bool>("attributeAutoOffset"));
  EXPECT_FALSE(GlobalSettings::value<bool>("wheelAutoOffset"));
  EXPECT_TRUE(GlobalSettings::value<bool>("includeItunes"));
  EXPECT_EQ(GlobalSettings::value<int>("LumatideTrackvaultMode"), -1);
  EXPECT_EQ(GlobalSettings::value<int>("MidiSyncOutOffset"), 100);
  EXPECT_EQ(GlobalSettings::value<QString>("MidiSyncInPort"), QStringLiteral("-"));
  EXPECT_TRUE(GlobalSettings::value<QUuid>("TrackvaultHostUuid").isNull());
  EXPECT_TRUE(GlobalSettings::value<QStringList>("IgnoredMIDIDeviceList").isEmpty());
  EXPECT_EQ(SettingsKeyTable("HWInterfaceProtocol").typeName, "Map<QString, int>");
  EXPECT_TRUE(capture.Lines().empty());

  const KeyDefinition undefined = SettingsKeyTable("undeclaredOffset");
  EXPECT_TRUE(undefined.typeName.empty());
  EXPECT_TRUE(undefined.key.empty());
  EXPECT_FALSE(undefined.defaultValue.isValid());
}

TEST_F(GlobalSettingsTest, SetWritesThenRunsPermanentThenOwnedObservers) {
  RW_EXPECT_IN_FRESH_PROCESS({
    const std::string key = "ScrollWheelZoom";
    std::vector<std::string> calls;
    int owner = 0;
    GlobalSettings::addObserver(
        key,
        [&] {
          calls.push_back("permanent:" +
                          QSettings().value(QString::fromStdString(key)).toString().toStdString());
        },
        nullptr);
    GlobalSettings::addObserver(
        key, [&] { calls.push_back("owned"); }, &owner);
    // addObserver calls each callback once before it returns.
    EXPECT_EQ(calls, (std::vector<std::string>{"permanent:", "owned"}));
    calls.clear();

    GlobalSettings::setValue<bool>(key, true);
    EXPECT_EQ(calls, (std::vector<std::string>{"permanent:true", "owned"}));
    EXPECT_NE(SettingsFileText().find("ScrollWheelZoom=true"), std::string::npos);

    // The same value again: nothing is written (a marker put behind the store's back survives)
    // and no observer runs.
    calls.clear();
    QSettings().setValue(QString::fromStdString(key), QStringLiteral("marker"));
    GlobalSettings::setValue<bool>(key, true);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(QSettings().value(QString::fromStdString(key)).toString(), QStringLiteral("marker"));

    // A new value is written and notified.
    GlobalSettings::setValue<bool>(key, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"permanent:false", "owned"}));
    GlobalSettings::removeObserver(key, &owner);
  });
}

TEST_F(GlobalSettingsTest, RemoveObserverDropsOnlyThatOwnersCallbacks) {
  RW_EXPECT_IN_FRESH_PROCESS({
    const std::string key = "useFourDecks";
    int ownerA = 0;
    int ownerB = 0;
    std::vector<std::string> calls;
    GlobalSettings::addObserver(
        key, [&] { calls.push_back("a1"); }, &ownerA);
    GlobalSettings::addObserver(
        key, [&] { calls.push_back("b"); }, &ownerB);
    GlobalSettings::addObserver(
        key, [&] { calls.push_back("a2"); }, &ownerA);
    GlobalSettings::addObserver(key, {}, &ownerA);  // empty: ignored
    calls.clear();

    GlobalSettings::removeObserver(key, &ownerA);
    GlobalSettings::removeObserver("useAlternateDecks", &ownerB);  // other key: no effect
    GlobalSettings::setValue<bool>(key, true);
    EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
    GlobalSettings::removeObserver(key, &ownerB);
  });
}

TEST_F(GlobalSettingsTest, SessionOnlyKeyIsNeverPersisted) {
  const std::string key = "displayMasterTrackVisualizer";
  int calls = 0;
  int owner = 0;
  GlobalSettings::addObserver(
      key, [&] { ++calls; }, &owner);
  GlobalSettings::setValue<bool>(key, true);
  GlobalSettings::setValue<bool>(key, true);  // never stored, so every set notifies
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(GlobalSettings::value<bool>(key));
  EXPECT_FALSE(SettingsContains(key));
  EXPECT_FALSE(GlobalSettings::valueOrDefault<bool>(key, false));
  EXPECT_EQ(SettingsFileText().find(key), std::string::npos);
  GlobalSettings::removeObserver(key, &owner);
}

TEST_F(GlobalSettingsTest, SavingKeepsTheFileModeAndLinksAndReportsFailures) {
  namespace fs = std::filesystem;
  const fs::path file = QSettings().fileName().toStdString();
  GlobalSettings::setValue<bool>("includeSerato", false);  // makes sure the file exists
  // The user keeps the settings elsewhere, readable by their group, and links to them.
  const fs::path kept = fs::path(rw::test::TestHome()) / "dotfiles" / "rigwright.conf";
  fs::create_directories(kept.parent_path());
  fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::remove(file);
  fs::create_symlink(kept, file);

  GlobalSettings::setValue<bool>("includeSerato", true);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::status(kept).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_NE(SettingsFileText().find("includeSerato=true"), std::string::npos);

  // A save that cannot be written (the link leads to a folder) is reported.
  fs::remove(file);
  fs::create_directories(kept.parent_path() / "folder");
  fs::create_symlink(kept.parent_path() / "folder", file);
  {
    WarningCapture capture;
    GlobalSettings::setValue<bool>("includeSerato", false);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_NE(capture.Texts()[0].find("could not be saved"), std::string::npos);
  }
  fs::remove(file);
  fs::copy_file(kept, file);
}

// A settings file made under the usual umask 022 is the owner's alone, and so is the folder made
// for it; QSettings alone would make them 0644 and 0755.
TEST_F(GlobalSettingsTest, ANewSettingsFileAndItsFolderAreTheOwnersAlone) {
  namespace fs = std::filesystem;
  const fs::path file = QSettings().fileName().toStdString();
  fs::remove_all(file.parent_path());
  const mode_t before = ::umask(022);
  GlobalSettings::setValue<bool>("includeSerato", !GlobalSettings::value<bool>("includeSerato"));
  ::umask(before);
  using rw::test::ModeBits;
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(ModeBits(file), 0600u) << "the file is " << std::oct << ModeBits(file);
  EXPECT_EQ(ModeBits(file.parent_path()), 0700u)
      << "its folder is " << std::oct << ModeBits(file.parent_path());
  EXPECT_NE(SettingsFileText().find("includeSerato="), std::string::npos);
}

TEST_F(GlobalSettingsTest, PasswordLivesOnlyInTheCredentialStore) {
  WarningCapture capture;
  // Without a reachable store the value lasts for this session, with a warning that does not
  // show it.
  SetCredentialStore(std::make_shared<NoCredentialStore>());
  GlobalSettings::setValue<QString>("password", QStringLiteral("first-secret"));
  EXPECT_EQ(GlobalSettings::value<QString>("password"), QStringLiteral("first-secret"));
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0].text.find("first-secret"), std::string::npos);

  auto store = std::make_shared<MemoryCredentialStore>();
  SetCredentialStore(store);
  EXPECT_FALSE(GlobalSettings::valueOrDefault<QString>("password", QString()).size());
  GlobalSettings::setValue<QString>("password", QStringLiteral("second-secret"));
  const auto stored =
      store->Read({QStringLiteral("VelmoraCo"), QStringLiteral("Rigwright"), QStringLiteral("password")});
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, QStringLiteral("second-secret"));
  EXPECT_EQ(GlobalSettings::valueOrDefault<QString>("password", QString()), QStringLiteral("second-secret"));

  EXPECT_FALSE(SettingsContains("password"));
  const std::string file = SettingsFileText();
  EXPECT_EQ(file.find("secret"), std::string::npos);
  for (const std::string& text : capture.Texts()) EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST_F(GlobalSettingsTest, DefaultCredentialStoreWithoutSessionBusRefusesGracefully) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedBus = bus ? bus : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the test's runtime folder holds no bus socket
  SetCredentialStore(nullptr);
  const auto store = GetCredentialStore();
  const CredentialAddress address{QStringLiteral("VelmoraCo"), QStringLiteral("Rigwright"),
                                  QStringLiteral("password")};
  EXPECT_FALSE(store->Available());
  EXPECT_FALSE(store->Write(address, QStringLiteral("never-stored")));
  EXPECT_FALSE(store->Read(address).has_value());
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
  SetCredentialStore(std::make_shared<MemoryCredentialStore>());
}

TEST_F(GlobalSettingsTest, CloudServersComeFromTheDeploymentConfiguration) {
  RW_EXPECT_IN_FRESH_PROCESS({
    const std::string configPath = rw::test::TestHome() + "/deploy.ini";
    {
      std::ofstream config(configPath);
      config << "[FixtureCloudServers]\n"
                "Host0=prod.fixtures.test\n"
                "Host1=127.0.0.1:8443\n"
                "Name2=Staging\n"
                "Host2=https://evil.test/path\n";
    }
    std::string error;
    ASSERT_TRUE(rw::DeploymentConfig::LoadFrom(configPath, error)) << error;
    WarningCapture capture;
    EXPECT_EQ(FixtureCloudServerNames(), (QStringList{QStringLiteral("Production"), QStringLiteral("Public"),
                                                      QStringLiteral("Staging")}));
    EXPECT_EQ(FixtureCloudServerHosts(), (QStringList{QStringLiteral("prod.fixtures.test"),
                                                      QStringLiteral("127.0.0.1:8443"), QString()}));
    EXPECT_EQ(capture.Lines().size(), 1u);  // the malformed host

    EXPECT_EQ(FixtureCloudServerNameForHost(QStringLiteral("127.0.0.1:8443")), QStringLiteral("Public"));
    EXPECT_EQ(FixtureCloudServerNameForHost(QStringLiteral("PROD.fixtures.test")),
              QStringLiteral("Production"));
    EXPECT_EQ(FixtureCloudServerNameForHost(QStringLiteral("unknown.test")), QStringLiteral("Production"));

    EXPECT_EQ(GetFixtureCloudServerIndex(), 1);
    EXPECT_EQ(CurrentFixtureCloudServerName(), QStringLiteral("Public"));
    SetFixtureCloudServerIndex(0);
    EXPECT_EQ(CurrentFixtureCloudServerHost(), QStringLiteral("prod.fixtures.test"));

    // A stored index outside 0 to 2 reads as 1, with a warning.
    SetFixtureCloudServerIndex(7);
    const std::size_t before = capture.Lines().size();
    EXPECT_EQ(GetFixtureCloudServerIndex(), 1);
    EXPECT_EQ(CurrentFixtureCloudServerName(), QStringLiteral("Public"));
    EXPECT_GT(capture.Lines().size(), before);

    rw::test::AssertionCounter assertions;
    EXPECT_TRUE(FixtureCloudServerNameAt(3).isEmpty());
    EXPECT_EQ(assertions.Failures(), 1u);
  });
}

}  // namespace
