// The cloud server lists, filled from the deployment configuration on first use.
#include "base/settings/CloudServers.h"

#include <spdlog/spdlog.h>

#include <QRegularExpression>
#include <mutex>

#include "base/config/DeploymentConfig.h"
#include "base/settings/GlobalSettings.h"
#include "platform/Assert.h"

namespace {

// Three servers, indices 0 to 2; the fill loop, IsServerIndex and the three-entry table of usual
// names are all bounded by this count.
constexpr int kServerCount = 3;
// The public server's index, returned when the stored setting is out of range.
constexpr int kDefaultServerIndex = 1;
// The deployment configuration section that holds Name0 to Name2 and Host0 to Host2.
constexpr const char* kSection = "FixtureCloudServers";

// Made empty while the library loads; filled once, on first use.
struct CloudServerLists {
  // Guards FillLists so the lists are built once, even when the first use races across threads;
  // after that both lists only grow once, holding kServerCount entries each, aligned by index.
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
  // Instance() reads the configuration file itself if Load was never called. An empty SourcePath
  // means no file was read, so every host stays empty and every name falls back to its usual one.
  const auto config = rw::DeploymentConfig::Instance();
  if (config->SourcePath().empty()) {
    spdlog::warn("no deployment configuration: the cloud server hosts are not set");
  }
  for (int index = 0; index < kServerCount; ++index) {
    const std::string number = std::to_string(index);
    const auto name = config->GetString(kSection, "Name" + number);
    const auto host = config->GetString(kSection, "Host" + number);
    // An empty value counts as missing: "Name1=" still yields "Public".
    lists.names.append(name && !name->empty() ? QString::fromStdString(*name)
                                              : QString::fromLatin1(usualNames[index]));
    QString hostText = host ? QString::fromStdString(*host) : QString();
    // A host that fails the check is cleared, so callers see the same empty text as for an unset
    // host.
    if (!hostText.isEmpty() && !IsPlainHost(hostText)) {
      spdlog::warn("cloud server {}: the deployment configuration gives no plain host name", index);
      hostText.clear();
    }
    lists.hosts.append(hostText);
  }
}

CloudServerLists& Lists() {
  // call_once makes concurrent first callers wait until FillLists returns; the reference stays
  // valid because the lists never change afterwards.
  std::call_once(gCloudServerLists.filled, FillLists, std::ref(gCloudServerLists));
  return gCloudServerLists;
}

bool IsServerIndex(int index) { return index >= 0 && index < kServerCount; }

}  // namespace

int GetFixtureCloudServerIndex() {
  // A stored 7 or -1 logs a warning and gives 1.
  const int index = GlobalSettings::value<int>("FixtureCloudServerIndex");
  if (IsServerIndex(index)) return index;
  spdlog::warn("stored FixtureCloudServerIndex {} is outside 0 to 2; using {}", index, kDefaultServerIndex);
  return kDefaultServerIndex;
}

void SetFixtureCloudServerIndex(int index) {
  // Stores any index unchecked; GetFixtureCloudServerIndex maps an out-of-range value back to 1
  // when it is read.
  GlobalSettings::setValue<int>("FixtureCloudServerIndex", index);
}

const QStringList& FixtureCloudServerNames() { return Lists().names; }
const QStringList& FixtureCloudServerHosts() { return Lists().hosts; }

QString FixtureCloudServerNameAt(int index) {
  // RW_ASSERT reports the bad index and the empty text is returned before at() could index out of
  // bounds.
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
  // The match is exact and case-sensitive; an empty host text matches the first server whose host
  // is empty.
  const int index = FixtureCloudServerHosts().indexOf(host);
  // With no match this is the name at index 0, which is the configured Name0 when one is set.
  if (index < 0) return FixtureCloudServerNameAt(0);
  return FixtureCloudServerNameAt(index);
}
