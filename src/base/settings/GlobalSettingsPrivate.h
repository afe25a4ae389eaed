// The process-wide state of the settings store: value cache and observers.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/settings/GlobalSettings.h"
#include "base/settings/SettingsKeyTable.h"

class GlobalSettings::Private {
 public:
  struct OwnedObserver {
    Callback callback;
    const void* owner;
  };

  // The declared type name and default of the key; logs "key not defined: {}" for an undefined
  // key and "value type not match: {} vs {}" (declared type first) for another type.
  static KeyDefinition checkSetting(const std::string& key, const char* typeName);

  QVariant read(const std::string& key, const char* typeName);
  void write(const std::string& key, const char* typeName, const QVariant& value);
  bool storeHolds(const std::string& key);
  void addObserver(const std::string& key, Callback callback, const void* owner);
  void removeObserver(const std::string& key, const void* owner);

 private:
  void notify(const std::string& key);

  std::map<std::string, QVariant> mCache;
  std::recursive_mutex mMutex;
  std::map<std::string, std::vector<OwnedObserver>> mObservers;
  std::map<std::string, std::vector<Callback>> mPermanentObservers;
};

// The one store of the process, created on first use.
GlobalSettings::Private& GetGlobalSettings();
