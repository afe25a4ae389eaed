// The IUnknown side of a service that lives inside the framework object: identity and lifetime
// are the owner's. Without an owner the part stands alone, answers IUnknown and its interface
// itself, and is never deleted through Release (it lives as long as whoever made it).
#pragma once

#include "platform/Com.h"

namespace KEPCore {

template <class Interface>
class FrameworkPart : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (mOwner) return mOwner->QueryInterface(riid, ppv);
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == Interface::kIid) {
      *ppv = static_cast<Interface*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return mOwner ? mOwner->AddRef() : 1; }
  ULONG Release() override { return mOwner ? mOwner->Release() : 1; }

 protected:
  explicit FrameworkPart(IUnknown* owner) : mOwner(owner) {}
  ~FrameworkPart() = default;

 private:
  IUnknown* mOwner;
};

}  // namespace KEPCore
