// KEPCore::BroadCastSubject: a self-contained subject that tells every attached observer about
// every event. The framework's debug event source is one.
#pragma once

#include "base/util/COMArray.h"
#include "kep/framework/PendingParts.h"

namespace KEPCore {

// Observers are held with a reference, in attach order. Its IUnknown operations are those of the
// owner given at construction. The observer list is guarded by the framework lock, so events can
// be fired on any thread; observers are called with the lock released.
class BroadCastSubject : public ISubject {
 public:
  explicit BroadCastSubject(IUnknown* owner) : mOwner(owner) {}
  BroadCastSubject(const BroadCastSubject&) = delete;
  BroadCastSubject& operator=(const BroadCastSubject&) = delete;
  // Releases the observers still attached.
  virtual ~BroadCastSubject() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return mOwner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return mOwner->AddRef(); }
  ULONG Release() override { return mOwner->Release(); }

  // Calls OnNotify of every observer attached when the broadcast starts, in attach order, with
  // cookie -1. Each observer is held while it is called; one detached meanwhile is skipped. S_OK.
  HRESULT Fire(std::uint32_t event, std::int64_t parameter) override;
  // Appends the observer (OnAttach is not called). E_FAIL when it is attached already, E_POINTER
  // for null.
  HRESULT Attach(IObserver* observer) override;
  // Removes the observer; E_FAIL when it is not attached.
  HRESULT Detach(IObserver* observer) override;
  // Every attached observer receives every event: S_OK, no effect.
  HRESULT Subscribe(IObserver* observer, std::uint32_t event, std::int32_t cookie) override;

  std::uint32_t ObserverCount() const;

 private:
  IUnknown* mOwner;
  utl::InterfaceArray<IObserver> mObservers{32, 0, 0, true, true};
};

}  // namespace KEPCore
