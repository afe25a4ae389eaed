// Where secret settings live: the platform credential store of the current user, never the
// settings file.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// One secret is addressed by the organisation name, the application name and the settings key.
struct CredentialAddress {
  QString organization;
  QString application;
  QString key;
};

// What a lookup found: the secret, no secret stored, or a store that cannot be reached now (so
// whether a secret is stored is unknown).
enum class CredentialLookup { kFound, kNotStored, kUnreachable };

// A store of secrets for the current user. Implementations never log the secret values.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Like Read, but tells a secret that is not stored from a store that cannot be reached; the
  // secret is set only when found. By default an unavailable store is unreachable and Read decides.
  virtual CredentialLookup Lookup(const CredentialAddress& address, QString& secret);

  // Whether the store can keep secrets at all in this session.
  virtual bool Available() = 0;
  // The stored secret, or nothing when none is stored or the store cannot be reached.
  virtual std::optional<QString> Read(const CredentialAddress& address) = 0;
  // Stores the secret; false when the store refused or cannot be reached.
  virtual bool Write(const CredentialAddress& address, const QString& secret) = 0;
};

// A store that keeps secrets in memory for the life of the object (for tests).
class MemoryCredentialStore : public CredentialStore {
 public:
  bool Available() override { return true; }
  std::optional<QString> Read(const CredentialAddress& address) override;
  bool Write(const CredentialAddress& address, const QString& secret) override;

 private:
  std::mutex mMutex;
  std::map<QString, QString> mSecrets;
};

// The store the settings store uses: by default the Secret Service of the session (when the
// program was built with libsecret and a session bus exists), else a store that is never
// available.
std::shared_ptr<CredentialStore> GetCredentialStore();

// Replaces the store (tests install a MemoryCredentialStore); null restores the default.
void SetCredentialStore(std::shared_ptr<CredentialStore> store);
