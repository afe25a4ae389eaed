// Credential stores: in memory, and the Secret Service through libsecret.
#include "base/settings/CredentialStore.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef RW_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace {

// Serves as the MemoryCredentialStore map key; organisation "Org", application "App" and key
// "password" become Org, NUL, App, NUL, password.
QString AddressText(const CredentialAddress& address) {
  // The three parts cannot contain NUL, so the joined text names one secret unambiguously.
  return address.organization + QChar(0) + address.application + QChar(0) + address.key;
}

// Used when no credential store is reachable: it keeps nothing.
class UnavailableCredentialStore : public CredentialStore {
 public:
  // Because Available is false, the base Lookup gives kUnreachable for every address. Write always
  // fails, which GlobalSettings reports as a password kept for this session only.
  bool Available() override { return false; }
  std::optional<QString> Read(const CredentialAddress&) override { return std::nullopt; }
  bool Write(const CredentialAddress&, const QString&) override { return false; }
};

#ifdef RW_HAVE_LIBSECRET

// Whether a D-Bus session bus can be reached without starting one; libsecret would otherwise try
// to autolaunch a bus.
bool SessionBusPresent() {
  // A non-empty bus address counts as present without checking that a bus answers there.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  // Otherwise the per-user socket $XDG_RUNTIME_DIR/bus is looked for. The error_code overload
  // keeps a failed check from throwing, and such a failure reads as no bus.
  if (!runtimeDir || !*runtimeDir) return false;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(runtimeDir) / "bus", error);
}

const SecretSchema* Schema() {
  // The three string attributes mirror CredentialAddress, and the null-named entry ends the list.
  // Lookup and Write pass the same attributes, so a secret is found only under exactly the address
  // it was written with. The schema is static, so its pointer stays valid for every call.
  static const SecretSchema schema = {"com.velmoraco.rigwright.Setting",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"organization", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Secrets in the Secret Service of the session (GNOME Keyring, KWallet...).
class SecretServiceCredentialStore : public CredentialStore {
 public:
  // Checked on every call, so a bus that appears or vanishes during the session changes the
  // answer.
  bool Available() override { return SessionBusPresent(); }

  std::optional<QString> Read(const CredentialAddress& address) override {
    QString secret;
    // kNotStored and kUnreachable both become nothing; callers that need to tell them apart use
    // Lookup.
    if (Lookup(address, secret) != CredentialLookup::kFound) return std::nullopt;
    return secret;
  }

  CredentialLookup Lookup(const CredentialAddress& address, QString& value) override {
    if (!Available()) return CredentialLookup::kUnreachable;
    // The byte arrays stay in locals so their constData pointers outlive the blocking call below.
    const QByteArray organization = address.organization.toUtf8();
    const QByteArray application = address.application.toUtf8();
    const QByteArray key = address.key.toUtf8();
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(Schema(), nullptr, &error, "organization", organization.constData(),
                                    "application", application.constData(), "key", key.constData(), nullptr);
    if (error) {
      // The service did not answer (locked, busy, gone): that says nothing about what it holds.
      g_error_free(error);
      return CredentialLookup::kUnreachable;
    }
    // No error and no secret means the service answered and holds nothing for these attributes.
    if (!secret) return CredentialLookup::kNotStored;
    // The secret is copied into value before the libsecret string is released with libsecret's own
    // free function.
    value = QString::fromUtf8(secret);
    secret_password_free(secret);
    return CredentialLookup::kFound;
  }

  bool Write(const CredentialAddress& address, const QString& secret) override {
    if (!Available()) return false;
    const QByteArray organization = address.organization.toUtf8();
    const QByteArray application = address.application.toUtf8();
    const QByteArray key = address.key.toUtf8();
    // The label is only what the keyring shows, for example "App password"; the attributes, not
    // the label, address the secret.
    const QByteArray label = (address.application + QStringLiteral(" ") + address.key).toUtf8();
    QByteArray value = secret.toUtf8();
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(),
                                   nullptr, &error, "organization", organization.constData(), "application",
                                   application.constData(), "key", key.constData(), nullptr);
    // Zeroes this UTF-8 copy once the call has returned; the QString passed in is left as it is.
    value.fill('\0');
    if (error) {
      g_error_free(error);
      return false;
    }
    // A refusal without a GError also reports failure.
    return stored != FALSE;
  }
};

#endif

// Chosen when the program is built; a libsecret build still reports itself unavailable when no
// session bus is found.
std::shared_ptr<CredentialStore> DefaultStore() {
#ifdef RW_HAVE_LIBSECRET
  return std::make_shared<SecretServiceCredentialStore>();
#else
  return std::make_shared<UnavailableCredentialStore>();
#endif
}

// gStoreMutex guards gStore only while the pointer is copied or swapped. Store calls run unlocked,
// and a replaced store lives on while callers still hold it.
std::mutex gStoreMutex;
std::shared_ptr<CredentialStore> gStore;

}  // namespace

// Used by stores that cannot tell a missing secret from an unreachable store: when an available
// store's Read finds nothing, the result is kNotStored. secret is changed only when a secret is
// found.
CredentialLookup CredentialStore::Lookup(const CredentialAddress& address, QString& secret) {
  if (!Available()) return CredentialLookup::kUnreachable;
  const std::optional<QString> stored = Read(address);
  if (!stored) return CredentialLookup::kNotStored;
  secret = *stored;
  return CredentialLookup::kFound;
}

std::optional<QString> MemoryCredentialStore::Read(const CredentialAddress& address) {
  // Each access locks mMutex, so Read and Write may run on different threads.
  std::lock_guard lock(mMutex);
  const auto it = mSecrets.find(AddressText(address));
  if (it == mSecrets.end()) return std::nullopt;
  return it->second;
}

bool MemoryCredentialStore::Write(const CredentialAddress& address, const QString& secret) {
  std::lock_guard lock(mMutex);
  // Overwrites any earlier secret at the same address, and never fails.
  mSecrets[AddressText(address)] = secret;
  return true;
}

std::shared_ptr<CredentialStore> GetCredentialStore() {
  std::lock_guard lock(gStoreMutex);
  // Built on first use, and built again after SetCredentialStore(nullptr) has emptied gStore.
  if (!gStore) gStore = DefaultStore();
  return gStore;
}

void SetCredentialStore(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(gStoreMutex);
  gStore = std::move(store);
}
