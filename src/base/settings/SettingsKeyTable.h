// The declared settings keys: each key's value type name and default value.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <cstddef>
#include <string>

// One declared key. An undefined key is reported as an empty type name, an invalid default and an
// empty key.
struct KeyDefinition {
  std::string typeName;
  QVariant defaultValue;
  std::string key;
};

// The definition of `key`, or the empty definition when the key is not declared. The table is
// built once, on first use, in a thread-safe way.
KeyDefinition SettingsKeyTable(const std::string& key);

// Number of declared keys (after dropping repeated definitions).
std::size_t SettingsKeyCount();

// Whether the key is kept in the cache only and never persisted.
bool IsSessionOnlyKey(const std::string& key);

// The ten value types of the store.
#define RW_SETTINGS_VALUE_TYPES(X) \
  X(quint8)                        \
  X(quint16)                       \
  X(int)                           \
  X(quint32)                       \
  X(QByteArray)                    \
  X(QString)                       \
  X(QStringList)                   \
  X(QUuid)                         \
  X(quint64)                       \
  X(bool)

// The type names used in the key table and in the type-mismatch warning: the type's own name
// ("int", "QString"...).
template <typename T>
const char* SettingsTypeName();
#define RW_SETTINGS_TYPE_NAME_DECLARE(T) \
  template <>                            \
  const char* SettingsTypeName<T>();
RW_SETTINGS_VALUE_TYPES(RW_SETTINGS_TYPE_NAME_DECLARE)
#undef RW_SETTINGS_TYPE_NAME_DECLARE
