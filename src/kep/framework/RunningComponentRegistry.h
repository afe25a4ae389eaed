// The running-component registry: running components found by a GUID key or by a name.
#pragma once

#include "base/util/Array.h"
#include "kep/core/FrameworkPart.h"
#include "kep/string/KEPString.h"
#include "platform/Com.h"
#include "platform/ComPtr.h"

struct IRunningComponentRegistry : IUnknown {
  // {359847C0-0F9E-11D1-8CC5-00C0D1570D74}
  static constexpr IID kIid{0x359847C0, 0x0F9E, 0x11D1, {0x8C, 0xC5, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  // Appends {component, a copy of the key, empty name}; E_FAIL when a record has an equal key.
  virtual HRESULT RegisterByKey(const GUID* key, IUnknown* component) = 0;
  // The first component with an equal key, AddRef'd; E_FAIL (out null) when none.
  virtual HRESULT FindByKey(const GUID* key, IUnknown** out) = 0;
  // Appends {component, the all-zero key, name}; E_FAIL when a record has an equal name
  // (letter case ignored).
  virtual HRESULT RegisterByName(KEP::IOVAString* name, IUnknown* component) = 0;
  // The first component with an equal name, AddRef'd; E_FAIL (out null) when none.
  virtual HRESULT FindByName(KEP::IOVAString* name, IUnknown** out) = 0;
  // Releases every name and component, last record first; S_OK.
  virtual HRESULT Clear() = 0;

 protected:
  ~IRunningComponentRegistry() = default;
};

namespace KEPCore {

// One running component; the key is a copy of the caller's GUID.
struct RunningComponentEntry {
  rw::ComPtr<IUnknown> component;
  GUID key;
  KEP::String name;
};

// The registry part of the framework; its IUnknown operations are those of its owner. Guarded by
// the framework lock.
class RunningComponentRegistry final : public FrameworkPart<IRunningComponentRegistry> {
 public:
  explicit RunningComponentRegistry(IUnknown* owner) : FrameworkPart(owner) {}
  RunningComponentRegistry(const RunningComponentRegistry&) = delete;
  RunningComponentRegistry& operator=(const RunningComponentRegistry&) = delete;
  ~RunningComponentRegistry();

  HRESULT RegisterByKey(const GUID* key, IUnknown* component) override;
  HRESULT FindByKey(const GUID* key, IUnknown** out) override;
  HRESULT RegisterByName(KEP::IOVAString* name, IUnknown* component) override;
  HRESULT FindByName(KEP::IOVAString* name, IUnknown** out) override;
  HRESULT Clear() override;

 private:
  utl::Array<RunningComponentEntry> mEntries{0, 8};
};

}  // namespace KEPCore
