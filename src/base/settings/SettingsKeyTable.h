// The declared settings keys: each key's value type name and default value.
#pragma once

#include <cstddef>
#include <string>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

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

// The type names used in the key table and in the type-mismatch warning.
template <typename T>
const char* SettingsTypeName();
template <> const char* SettingsTypeName<quint8>();
template <> const char* SettingsTypeName<quint16>();
template <> const char* SettingsTypeName<int>();
template <> const char* SettingsTypeName<quint32>();
template <> const char* SettingsTypeName<QByteArray>();
template <> const char* SettingsTypeName<QString>();
template <> const char* SettingsTypeName<QStringList>();
template <> const char* SettingsTypeName<QUuid>();
template <> const char* SettingsTypeName<quint64>();
template <> const char* SettingsTypeName<bool>();

