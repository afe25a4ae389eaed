// The typed settings store: every key has a declared type and default; values are cached per
// process and persisted through QSettings under the organisation and application names.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <string>

#include "base/settings/SettingsKeyTable.h"

// Static operations only. Keys are UTF-8 texts. The getters, the setters and addObserver without
// an owner are used from one thread (the GUI thread); owned observers may be added and removed
// from any thread.
//
// The key "password" is kept in the platform credential store (CredentialStore.h), never in the
// settings file; where no credential store is available it lives for this session only. The key
// "displayMasterTrackVisualizer" is never persisted.
class GlobalSettings {
 public:
  GlobalSettings() = delete;

  using Callback = std::function<void()>;

  // The key's value: from the cache when it was read or set before, else from the settings file
  // with the declared default as fallback (and then cached). An undefined key or a type that
  // differs from the declared one logs a warning; a value that does not convert reads as T's zero.
  template <typename T>
  static T value(const std::string& key);

  // value<T>(key) when the settings file holds the key, else the fallback (without a check).
  template <typename T>
  static T valueOrDefault(const std::string& key, const T& fallback);

  // Caches and persists the value, then calls the key's permanent observers and then its owned
  // observers. Setting the value that is already stored and cached does nothing.
  template <typename T>
  static void setValue(const std::string& key, const T& value);

  // Calls the callback once at once, then after every effective change of the key. A null owner
  // makes the callback permanent; otherwise removeObserver(key, owner) drops it. Empty callbacks
  // are ignored.
  static void addObserver(const std::string& key, Callback callback, const void* owner);

  // Drops the key's callbacks registered with this owner, keeping the others in order.
  static void removeObserver(const std::string& key, const void* owner);

  class Private;
};

#define RW_SETTINGS_DECLARE(T)                                                       \
  extern template T GlobalSettings::value<T>(const std::string&);                    \
  extern template T GlobalSettings::valueOrDefault<T>(const std::string&, const T&); \
  extern template void GlobalSettings::setValue<T>(const std::string&, const T&);
RW_SETTINGS_VALUE_TYPES(RW_SETTINGS_DECLARE)
#undef RW_SETTINGS_DECLARE

// Whether the settings file holds the key.
bool SettingsContains(const std::string& key);
