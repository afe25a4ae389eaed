// KEPCore::BroadCastSubject: a self-contained subject that keeps its own observer list and tells
// every attached observer about every event (cookie -1). The framework's debug event source is
// one. It has no reference count of its own: the owner that embeds it answers IUnknown.
#pragma once

#include <cstdint>

#include "base/util/COMArray.h"
#include "kep/events/ISubject.h"
#include "kep/events/OwnedPart.h"

namespace KEPCore {

class BroadCastSubject : public OwnedPart<ISubject> {
 public:
  // `owner` answers QueryInterface, AddRef and Release; no reference is held on it.
  explicit BroadCastSubject(IUnknown* owner);
  // Releases the observers still attached.
  virtual ~BroadCastSubject();

  // Calls OnNotify of the observers attached when the broadcast starts, in attach order, with
  // cookie -1; one detached meanwhile is skipped. Guarded by the framework mutex, which is let go
  // while an observer runs, so any thread may fire. S_OK.
  HRESULT Fire(std::uint32_t event, std::int64_t param) override;
  // Appends the observer (OnAttach is not called). E_FAIL when it is attached already.
  HRESULT Attach(IObserver* observer) override;
  // Removes the observer; the others keep their order. E_FAIL when it is not attached.
  HRESULT Detach(IObserver* observer) override;
  // No effect: every attached observer receives every event. S_OK.
  HRESULT Subscribe(IObserver* observer, std::uint32_t event, std::int32_t cookie) override;

 private:
  utl::InterfaceArray<IObserver> mObservers;
};

}  // namespace KEPCore
