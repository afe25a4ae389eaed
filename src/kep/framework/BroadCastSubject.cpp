// The broadcast subject.
#include "kep/framework/BroadCastSubject.h"

#include <mutex>
#include <vector>

#include "kep/framework/FrameworkLock.h"
#include "platform/ComPtr.h"

namespace KEPCore {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

HRESULT BroadCastSubject::Fire(std::uint32_t event, std::int64_t parameter) {
  // Fire copies the list under the framework lock, then releases it before any call, so an
  // observer may Attach or Detach during the broadcast; observers added meanwhile miss this event.
  std::vector<rw::ComPtr<IObserver>> snapshot;
  {
    Lock lock(FrameworkMutex());
    snapshot.reserve(mObservers.Count());
    for (std::uint32_t i = 0; i < mObservers.Count(); ++i) snapshot.emplace_back(mObservers[i]);
  }
  for (const rw::ComPtr<IObserver>& observer : snapshot) {
    {
      Lock lock(FrameworkMutex());
      if (mObservers.IndexOf(observer.get()) == utl::kNotFound) continue;  // detached meanwhile
    }
    observer->OnNotify(this, event, -1, parameter);
  }
  return S_OK;
}

HRESULT BroadCastSubject::Attach(IObserver* observer) {
  if (observer == nullptr) return E_POINTER;
  Lock lock(FrameworkMutex());
  // Duplicates are refused, so each observer is listed once and gets one OnNotify per Fire.
  if (mObservers.IndexOf(observer) != utl::kNotFound) return E_FAIL;
  return mObservers.Add(observer) ? S_OK : E_OUTOFMEMORY;
}

HRESULT BroadCastSubject::Detach(IObserver* observer) {
  rw::ComPtr<IObserver> leaving;  // released after the lock, so its destruction may call back
  // The lock guard is declared after `leaving`, so it is destroyed first; that order is what lets
  // the last release happen unlocked.
  Lock lock(FrameworkMutex());
  const std::uint32_t index = mObservers.IndexOf(observer);
  if (index == utl::kNotFound) return E_FAIL;
  // This takes a reference before RemoveAt drops the array's own.
  leaving = observer;
  mObservers.RemoveAt(index);
  return S_OK;
}

HRESULT BroadCastSubject::Subscribe(IObserver*, std::uint32_t, std::int32_t) { return S_OK; }

std::uint32_t BroadCastSubject::ObserverCount() const {
  Lock lock(FrameworkMutex());
  return mObservers.Count();
}

}  // namespace KEPCore
