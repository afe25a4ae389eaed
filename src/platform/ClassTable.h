// The process's class table: class objects registered by class id and handed out by
// CoGetClassObject. In-process only: nothing registered here is ever offered to another process.
// Every function is thread-safe.
#pragma once

#include "platform/Com.h"

// Execution contexts. A registration serves a request whose context shares a bit with it.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Registration flags. Single and multiple use mean the same in-process; suspended and surrogate
// registrations are not supported.
inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
inline constexpr DWORD REGCLS_SUSPENDED = 4;
inline constexpr DWORD REGCLS_SURROGATE = 8;

// Names a remote machine; never supported here, declared so the signature keeps its shape.
struct COSERVERINFO;

// The class object interface of COM: makes instances of one class.
struct IClassFactory : IUnknown {
  static constexpr const IID& kIid = IID_IClassFactory;
  // A new instance answered for riid. With an outer object riid must be IID_IUnknown
  // (else CLASS_E_NOAGGREGATION).
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  // Locks (TRUE) or unlocks (FALSE) the module so it stays loaded without live objects.
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Registers `classObject` for `clsid` and AddRefs it; the table keeps that reference until
// CoRevokeClassObject. `cookie` receives a non-zero number naming the registration.
// E_INVALIDARG for a null object or cookie, a context outside CLSCTX_ALL or 0, or a suspended or
// surrogate registration; CO_E_OBJISREG when the class id is registered already.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD flags,
                              DWORD* cookie);

// Removes the registration named by `cookie` and releases the table's reference (outside the
// table's lock, so the object may revoke or register others while it is destroyed).
// CO_E_OBJNOTREG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD cookie);

// The class object registered for `clsid` in a context that shares a bit with `clsContext`,
// answered for riid through its QueryInterface. E_INVALIDARG for a null ppv or a non-null
// `serverInfo` (no remote machines); REGDB_E_CLASSNOTREG when no such registration exists; else
// the QueryInterface result. *ppv is null on every failure.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, COSERVERINFO* serverInfo, REFIID riid, void** ppv);
