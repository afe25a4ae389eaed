// KEPCore::OwnedPart: base of the parts of a larger component (the framework's event map, a
// subject embedded in a component) that have no reference count of their own: QueryInterface,
// AddRef and Release go to the owner named at construction.
#pragma once

#include "platform/Assert.h"
#include "platform/Com.h"

namespace KEPCore {

template <class I>
class OwnedPart : public I {
 public:
  OwnedPart(const OwnedPart&) = delete;
  OwnedPart& operator=(const OwnedPart&) = delete;

  // Without an owner each reports and answers E_NOINTERFACE or 0.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!RW_ASSERT(mOwner != nullptr)) return E_NOINTERFACE;
    return mOwner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override {
    if (!RW_ASSERT(mOwner != nullptr)) return 0;
    return mOwner->AddRef();
  }
  ULONG Release() override {
    if (!RW_ASSERT(mOwner != nullptr)) return 0;
    return mOwner->Release();
  }

 protected:
  // No reference is held on `owner`: the owner holds the part.
  explicit OwnedPart(IUnknown* owner) : mOwner(owner) {}
  ~OwnedPart() = default;

 private:
  IUnknown* mOwner;
};

}  // namespace KEPCore
