// The cloud server lists, filled from the deployment configuration on first use.
#include "base/settings/CloudServers.h"

#include <spdlog/spdlog.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <cstdlib>
#include <mutex>

#include "base/settings/GlobalSettings.h"
#include "platform/Assert.h"

namespace {

constexpr int kServerCount = 3;
constexpr int kDefaultServerIndex = 1;

// Made empty while the library loads; filled once, on first use.
struct CloudServerLists {
  std::once_flag filled;
  QStringList names;
  QStringList hosts;
};
CloudServerLists gCloudServerLists;

// A host is a name or address with an optional port; anything else (a scheme, a path, blanks)
// would change what the URLs built from it address.
bool IsPlainHost(const QString& host) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$"));
  return pattern.match(host).hasMatch();
}

void FillLists(CloudServerLists& lists) {
  const char* usualNames[kServerCount] = {"Production", "Public", "Dev"};
  const char* configPath = std::getenv("RW_CONFIG");
  const bool haveConfig = configPath && *configPath && QFileInfo(QString::fromLocal8Bit(configPath)).isFile();
  if (!haveConfig) {
    spdlog::warn("no deployment configuration (RW_CONFIG): the cloud server hosts are not set");
  }
  QSettings config(haveConfig ? QString::fromLocal8Bit(configPath) : QString(), QSettings::IniFormat);
  config.beginGroup(QStringLiteral("FixtureCloudServers"));
  for (int index = 0; index < kServerCount; ++index) {
    const QString number = QString::number(index);
    QString name = haveConfig ? config.value(QStringLiteral("Name") + number).toString() : QString();
    if (name.isEmpty()) name = QString::fromLatin1(usualNames[index]);
    QString host = haveConfig ? config.value(QStringLiteral("Host") + number).toString() : QString();
    if (haveConfig && !IsPlainHost(host)) {
      spdlog::warn("cloud server {}: host \"{}\" in the deployment configuration is not a plain host name",
                   index, host.toStdString());
      host.clear();
    }
    lists.names.append(name);
    lists.hosts.append(host);
  }
}

CloudServerLists& Lists() {
  std::call_once(gCloudServerLists.filled, FillLists, std::ref(gCloudServerLists));
  return gCloudServerLists;
}

bool IsServerIndex(int index) { return index >= 0 && index < kServerCount; }

}  // namespace

int GetFixtureCloudServerIndex() {
  const int index = GlobalSettings::value<int>("FixtureCloudServerIndex");
  if (IsServerIndex(index)) return index;
  spdlog::warn("stored FixtureCloudServerIndex {} is outside 0 to 2; using {}", index, kDefaultServerIndex);
  return kDefaultServerIndex;
}

void SetFixtureCloudServerIndex(int index) {
  GlobalSettings::setValue<int>("FixtureCloudServerIndex", index);
}

const QStringList& FixtureCloudServerNames() { return Lists().names; }
const QStringList& FixtureCloudServerHosts() { return Lists().hosts; }

QString FixtureCloudServerNameAt(int index) {
  if (!RW_ASSERT(IsServerIndex(index))) return {};
  return FixtureCloudServerNames().at(index);
}

QString FixtureCloudServerHostAt(int index) {
  if (!RW_ASSERT(IsServerIndex(index))) return {};
  return FixtureCloudServerHosts().at(index);
}

QString CurrentFixtureCloudServerName() { return FixtureCloudServerNameAt(GetFixtureCloudServerIndex()); }

QString CurrentFixtureCloudServerHost() { return FixtureCloudServerHostAt(GetFixtureCloudServerIndex()); }

QString FixtureCloudServerNameForHost(const QString& host) {
  const int index = FixtureCloudServerHosts().indexOf(host);
  if (index < 0) return FixtureCloudServerNameAt(0);
  return FixtureCloudServerNameAt(index);
}
