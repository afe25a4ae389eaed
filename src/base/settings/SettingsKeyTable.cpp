// The key table of the settings store: every key the store knows, with its type and default.
#include "base/settings/SettingsKeyTable.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <map>
#include <set>

// The macro expands once per type in RW_SETTINGS_VALUE_TYPES and returns the stringised type
// token, so SettingsTypeName<QString>() returns "QString" and table rows name their types with the
// same text that callers pass in.
#define RW_SETTINGS_TYPE_NAME_DEFINE(T) \
  template <>                           \
  const char* SettingsTypeName<T>() {   \
    return #T;                          \
  }
// Each type in the header's list gets its specialisation here, so a type added to that list needs
// no other change to get a name.
RW_SETTINGS_VALUE_TYPES(RW_SETTINGS_TYPE_NAME_DEFINE)
#undef RW_SETTINGS_TYPE_NAME_DEFINE

namespace {

// One row as written in the list below; typeName points to static text, either a SettingsTypeName
// result or a string literal.
struct Definition {
  const char* key;
  const char* typeName;
  QVariant defaultValue;
};

// Bool, Int and Text only fix the type name and wrap the default in a QVariant of that type, so
// rows of other types are written out in full.
Definition Bool(const char* key, bool value = false) {
  return {key, SettingsTypeName<bool>(), QVariant(value)};
}
Definition Int(const char* key, int value = 0) { return {key, SettingsTypeName<int>(), QVariant(value)}; }
// The default text is read as UTF-8; with no value given it is an empty QString, which is still a
// valid QVariant, unlike the invalid default of an undeclared key.
Definition Text(const char* key, const char* value = "") {
  return {key, SettingsTypeName<QString>(), QVariant(QString::fromUtf8(value))};
}

// The definitions in their fixed order. Some keys are defined more than once; the first
// definition is the one that counts.
std::vector<Definition> Definitions() {
  // A new vector is built on each call; Table() calls this once, inside its static initialiser.
  return {
      Int("FixtureCloudServerIndex", 1),
      Text("fixtureFilePath"),
      Bool("LocalFixturesEnabled", true),
      Bool("CloudFixturesEnabled", false),
      Bool("ProductionFixturesEnabled", true),
      Text("MachineId"),
      Bool("attributeAutoOffset"),
      Bool("wheelAutoOffset"),
      Bool("allowGlobalHotKeys"),
      Bool("cleanShutdown", true),
      Bool("mainwindow/isLTFirstTimeOpen", true),
      Text("SoundLibraryPath"),
      Bool("reportAnonymousData"),
      Text("LumatidePath"),
      Text("LumatideVersion"),
      Bool("ToggleBlackoutHotKey"),
      Bool("DisplayAbletonWarning", true),
      Bool("ScrollWheelZoom"),
      Bool("includeTrackvault", true),
      Bool("includeItunes", true),
      Bool("includeSerato", true),
      Bool("UseITunesXMLFile"),
      Bool("AdvancedAutomationMode"),
      Bool("AutomateAllVenues", true),
      Text("SeratoLibraryPath"),
      Int("TrackvaultNetworkConnectionMode", -1),
      {"TrackvaultHostUuid", SettingsTypeName<QUuid>(), QVariant(QUuid())},
      Int("LumatideTrackvaultMode", -1),
      Text("VirtualDJLibraryPath"),
      Bool("rememberCredentials"),
      Text("userName"),
      Text("password"),
      {"HWInterfaceProtocol", "Map<QString, int>", QVariant::fromValue(QMap<QString, int>())},
      {"IgnoredMIDIDeviceList", SettingsTypeName<QStringList>(), QVariant(QStringList())},
      Int("QZR3DMXMirrorMode", -1),
      Int("NanoLeafCycleEffectsBars"),
      Int("NanoLeafChaseSpeed", 4),
      Int("NanoLeafStrobeSpeed"),
      Int("NanoLeafStrobeMode"),
      Int("PerformanceSceneIndex"),
      Bool("NSAppSleepDisabled"),
      Int("LumatideConnMode", 1),
      Bool("DisableStrobes"),
      Bool("EnableArtNet"),
      Bool("toolTipsEnabled"),
      Int("MidiSyncInMode", 1),
      Text("MidiSyncInPort", "-"),
      Bool("displayMasterTrackVisualizer"),
      Bool("useFourDecks"),
      Bool("useAlternateDecks"),
      Int("LumatideVirtualDJMode"),
      Text("LumatideVirtualDJRemoteIP", "192.168.1.2"),
      Int("CrossFaderMode"),
      Bool("ReverseCrossfader"),
      Bool("UpfaderIntensityOnly"),
      Int("UseDeckMode", 2),
      Bool("UseAutoLoopStrobe"),
      Bool("UsePlayheadSmoothing", true),
      Bool("ActiveCh1Upfader", true),
      Bool("ActiveCh2Upfader", true),
      Bool("ActiveCh3Upfader", true),
      Bool("ActiveCh4Upfader", true),
      Int("MidiSyncOutFps", 1),
      Int("MidiSyncOutMode"),
      Int("MidiSyncOutOffset", 100),
      Text("MidiSyncOutPort", "-"),
      Bool("overrideScriptedTracks"),
      Bool("randomiseAutoLoops", true),
      Bool("ExternalMixing"),
      Int("sync-offset-impvalue"),
      // Repeated definitions; the earlier ones above stay in force.
      Int("LumatideTrackvaultMode", 3),
      Bool("reportAnonymousData", false),
      Bool("includeTrackvault", false),
      Bool("includeItunes", false),
      Bool("includeSerato", false),
      Bool("UseITunesXMLFile", false),
      Text("VirtualDJLibraryPath"),
      Text("VirtualDJLibraryPath"),
  };
}

const std::map<std::string, KeyDefinition>& Table() {
  // The language initialises a function-local static once, even when threads race on the first
  // call, so one table is built and then only read.
  static const std::map<std::string, KeyDefinition> table = [] {
    std::map<std::string, KeyDefinition> built;
    // The loop binds the temporary vector for its whole run; a key defined first with default true
    // and later with false keeps true.
    for (Definition& definition : Definitions()) {
      // emplace keeps the first definition of a key and drops later ones.
      built.emplace(definition.key,
                    KeyDefinition{definition.typeName, definition.defaultValue, definition.key});
    }
    return built;
  }();
  return table;
}

}  // namespace

// The definition is returned by copy; an unknown key gets a default-constructed KeyDefinition with
// empty names and an invalid QVariant.
KeyDefinition SettingsKeyTable(const std::string& key) {
  const auto& table = Table();
  const auto it = table.find(key);
  if (it == table.end()) return KeyDefinition{};
  return it->second;
}

// Counts distinct keys, so the repeated rows in Definitions() add nothing.
std::size_t SettingsKeyCount() { return Table().size(); }

// A plain string comparison that does not consult the table; only this one key is session-only.
bool IsSessionOnlyKey(const std::string& key) { return key == "displayMasterTrackVisualizer"; }
