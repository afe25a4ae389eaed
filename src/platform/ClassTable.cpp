// The process's class table, guarded by one mutex. Calls into registered objects (AddRef aside)
// happen outside the lock.
#include "platform/ClassTable.h"

#include <map>
#include <mutex>

#include "platform/ComPtr.h"

namespace {

struct Registration {
  CLSID clsid;
  DWORD context;
  rw::ComPtr<IUnknown> object;
};

struct ClassTable {
  std::mutex mutex;
  DWORD lastCookie = 0;
  std::map<DWORD, Registration> entries;  // by cookie
};

// Never destroyed: objects still registered at exit are not released into a half-torn-down
// process.
ClassTable& Table() {
  static ClassTable* table = new ClassTable;
  return *table;
}

constexpr DWORD kUnsupportedFlags = REGCLS_SUSPENDED | REGCLS_SURROGATE;

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD flags,
                              DWORD* cookie) {
  if (cookie == nullptr) return E_INVALIDARG;
  *cookie = 0;
  if (classObject == nullptr) return E_INVALIDARG;
  if (clsContext == 0 || (clsContext & ~CLSCTX_ALL) != 0) return E_INVALIDARG;
  if ((flags & kUnsupportedFlags) != 0) return E_INVALIDARG;
  rw::ComPtr<IUnknown> held(classObject);
  ClassTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto& [key, entry] : table.entries) {
    if (IsEqualGUID(entry.clsid, clsid)) return CO_E_OBJISREG;  // `held` releases after unlock
  }
  do {
    ++table.lastCookie;
  } while (table.lastCookie == 0 || table.entries.count(table.lastCookie) != 0);
  table.entries.emplace(table.lastCookie, Registration{clsid, clsContext, std::move(held)});
  *cookie = table.lastCookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  rw::ComPtr<IUnknown> released;  // declared before the lock: released after it is unlocked
  ClassTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.entries.find(cookie);
  if (it == table.entries.end()) return CO_E_OBJNOTREG;
  released = std::move(it->second.object);
  table.entries.erase(it);
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, COSERVERINFO* serverInfo, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (serverInfo != nullptr) return E_INVALIDARG;
  rw::ComPtr<IUnknown> found;
  {
    ClassTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& [key, entry] : table.entries) {
      if (IsEqualGUID(entry.clsid, clsid) && (entry.context & clsContext) != 0) {
        found = entry.object;
        break;
      }
    }
  }
  if (!found) return REGDB_E_CLASSNOTREG;
  return found->QueryInterface(riid, ppv);
}
