// The settings store: cache, persistence through QSettings, the credential-store key and observers.
#include "base/settings/GlobalSettings.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include "base/settings/CredentialStore.h"
#include "base/settings/GlobalSettingsPrivate.h"
#include "base/sys/Folders.h"
#include "platform/Assert.h"

namespace {

// The key whose value lives in the credential store instead of the settings file.
const std::string kPasswordKey = "password";

QString KeyText(const std::string& key) { return QString::fromUtf8(key.data(), int(key.size())); }

CredentialAddress PasswordAddress() {
  return {QCoreApplication::organizationName(), QCoreApplication::applicationName(), KeyText(kPasswordKey)};
}

// Settings are addressed by the organisation and application names, so nothing may be read or
// written before the program has set them.
bool NamesAreSet() {
  return RW_ASSERT_MSG(
      !QCoreApplication::organizationName().isEmpty() && !QCoreApplication::applicationName().isEmpty(),
      "settings used before the organisation and application names are set");
}

// QSettings makes a missing settings file 0666 and its folders 0777, less the umask: readable by
// every user of the machine. The folders (0700) and the empty file (0600) are made first, so that
// the file QSettings then fills, whose mode its saves keep, is the owner's alone. An existing file
// or folder keeps its mode; whatever cannot be made is left to QSettings, which reports it.
void CreateOwnerOnlySettingsFile(const QString& fileName) {
  const std::string path = QFile::encodeName(fileName).toStdString();
  const std::string folder = sys::GetParentFolder(path);
  if (folder.empty() || !sys::CreateDirectoryTree(folder)) return;
  int ignored = 0;
  sys::CreateOwnerOnlyFile(path, ignored);
}

template <typename T>
T Convert(const QVariant& variant) {
  if (variant.userType() == qMetaTypeId<T>()) return variant.value<T>();
  QVariant converted = variant;
  if (converted.convert(qMetaTypeId<T>())) return converted.value<T>();
  return T{};
}

}  // namespace

GlobalSettings::Private& GetGlobalSettings() {
  static GlobalSettings::Private settings;
  return settings;
}

KeyDefinition GlobalSettings::Private::checkSetting(const std::string& key, const char* typeName) {
  const spdlog::source_loc location{__FILE__, __LINE__, "GlobalSettings::Private::checkSetting"};
  KeyDefinition definition = SettingsKeyTable(key);
  if (definition.key.empty()) {
    spdlog::default_logger_raw()->log(location, spdlog::level::warn, "key not defined: {}", key);
  } else if (definition.typeName != typeName) {
    spdlog::default_logger_raw()->log(location, spdlog::level::warn, "value type not match: {} vs {}",
                                      definition.typeName, typeName);
  }
  return definition;
}

bool GlobalSettings::Private::storeHolds(const std::string& key) {
  if (key == kPasswordKey) return GetCredentialStore()->Read(PasswordAddress()).has_value();
  return QSettings().contains(KeyText(key));
}

QVariant GlobalSettings::Private::read(const std::string& key, const char* typeName) {
  if (const auto it = mCache.find(key); it != mCache.end()) return it->second;
  const KeyDefinition definition = checkSetting(key, typeName);
  if (!NamesAreSet()) return definition.defaultValue;
  QVariant stored;
  if (key == kPasswordKey) {
    const std::optional<QString> secret = GetCredentialStore()->Read(PasswordAddress());
    stored = secret ? QVariant(*secret) : definition.defaultValue;
  } else {
    stored = QSettings().value(KeyText(key), definition.defaultValue);
  }
  mCache[key] = stored;
  return stored;
}

void GlobalSettings::Private::write(const std::string& key, const char* typeName, const QVariant& value) {
  checkSetting(key, typeName);
  if (!NamesAreSet()) return;
  QVariant& cached = mCache[key];
  if (cached.isValid() && cached == value && storeHolds(key)) return;
  cached = value;
  if (key == kPasswordKey) {
    if (!GetCredentialStore()->Write(PasswordAddress(), value.toString())) {
      spdlog::warn("no credential store is available: \"{}\" is kept for this session only", key);
    }
  } else if (!IsSessionOnlyKey(key)) {
    // QSettings saves through a temporary file that keeps the file's mode and follows links to
    // it; a save that fails is reported.
    QSettings settings;
    CreateOwnerOnlySettingsFile(settings.fileName());
    settings.setValue(KeyText(key), value);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
      spdlog::warn("\"{}\" could not be saved to {}", key, settings.fileName().toStdString());
    }
  }
  notify(key);
}

void GlobalSettings::Private::notify(const std::string& key) {
  // Copies, so that a callback that registers further observers does not disturb the walk.
  if (const auto it = mPermanentObservers.find(key); it != mPermanentObservers.end()) {
    const std::vector<Callback> permanent = it->second;
    for (const Callback& callback : permanent) callback();
  }
  std::lock_guard lock(mMutex);
  if (const auto it = mObservers.find(key); it != mObservers.end()) {
    const std::vector<OwnedObserver> owned = it->second;
    for (const OwnedObserver& observer : owned) observer.callback();
  }
}

void GlobalSettings::Private::addObserver(const std::string& key, Callback callback, const void* owner) {
  if (!callback) return;
  callback();
  if (owner == nullptr) {
    mPermanentObservers[key].push_back(std::move(callback));
    return;
  }
  std::lock_guard lock(mMutex);
  mObservers[key].push_back({std::move(callback), owner});
}

void GlobalSettings::Private::removeObserver(const std::string& key, const void* owner) {
  std::lock_guard lock(mMutex);
  const auto it = mObservers.find(key);
  if (it == mObservers.end()) return;
  std::erase_if(it->second, [owner](const OwnedObserver& entry) { return entry.owner == owner; });
}

template <typename T>
T GlobalSettings::value(const std::string& key) {
  return Convert<T>(GetGlobalSettings().read(key, SettingsTypeName<T>()));
}

template <typename T>
T GlobalSettings::valueOrDefault(const std::string& key, const T& fallback) {
  if (!GetGlobalSettings().storeHolds(key)) return fallback;
  return value<T>(key);
}

template <typename T>
void GlobalSettings::setValue(const std::string& key, const T& value) {
  GetGlobalSettings().write(key, SettingsTypeName<T>(), QVariant::fromValue(value));
}

void GlobalSettings::addObserver(const std::string& key, Callback callback, const void* owner) {
  GetGlobalSettings().addObserver(key, std::move(callback), owner);
}

void GlobalSettings::removeObserver(const std::string& key, const void* owner) {
  GetGlobalSettings().removeObserver(key, owner);
}

bool SettingsContains(const std::string& key) { return QSettings().contains(KeyText(key)); }

#define RW_SETTINGS_DEFINE(T)                                                 \
  template T GlobalSettings::value<T>(const std::string&);                    \
  template T GlobalSettings::valueOrDefault<T>(const std::string&, const T&); \
  template void GlobalSettings::setValue<T>(const std::string&, const T&);
RW_SETTINGS_VALUE_TYPES(RW_SETTINGS_DEFINE)
#undef RW_SETTINGS_DEFINE
