// The cloud fixture database servers and the setting that selects the active one.
#pragma once

#include <QString>
#include <QStringList>

// The active server's index, 0 to 2, from the setting "FixtureCloudServerIndex". A stored value
// outside 0 to 2 reads as the default 1 and logs a warning.
int GetFixtureCloudServerIndex();
// The indices of the production and the public server.
constexpr int kProductionServer = 0;
constexpr int kPublicServer = 1;
void SetFixtureCloudServerIndex(int index);

// The three server names (index 0 production, 1 public, 2 development) and their hosts, aligned
// by index. Both are deployment configuration: they are read, on first use, from the
// "FixtureCloudServers" section of the INI file named by the environment variable RW_CONFIG:
//   [FixtureCloudServers]
//   Name0=Production
//   Host0=fixtures.example.com
//   ... Name1/Host1, Name2/Host2
// A missing name keeps its usual name ("Production", "Public", "Dev"); a missing or malformed
// host is empty, with a warning.
const QStringList& FixtureCloudServerNames();
const QStringList& FixtureCloudServerHosts();

// The entry at index 0 to 2; an index outside that range is reported and gives an empty text.
QString FixtureCloudServerNameAt(int index);
QString FixtureCloudServerHostAt(int index);

// The entries of the active server (GetFixtureCloudServerIndex, read on every call).
QString CurrentFixtureCloudServerName();
QString CurrentFixtureCloudServerHost();

// The name of the first server whose host equals the text exactly; "Production" when none does.
QString FixtureCloudServerNameForHost(const QString& host);
