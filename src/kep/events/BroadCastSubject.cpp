// The broadcast subject: its own observer list, every event to every observer.
#include "kep/events/BroadCastSubject.h"

#include <mutex>
#include <vector>

#include "kep/events/FrameworkMutex.h"
#include "platform/Assert.h"
#include "platform/ComPtr.h"

namespace KEPCore {

namespace {
using Lock = std::unique_lock<std::recursive_mutex>;
constexpr std::uint32_t kInitialCapacity = 32;
}  // namespace

BroadCastSubject::BroadCastSubject(IUnknown* owner)
    : OwnedPart(owner), mObservers(kInitialCapacity, 0, 0, /*ownsItems=*/true, /*doubling=*/true) {
  RW_ASSERT(owner != nullptr);
}

BroadCastSubject::~BroadCastSubject() {
  // The array's references are handed to a local list and dropped once the lock is free, so an
  // observer that dies here may still call back.
  std::vector<rw::ComPtr<IObserver>> released;
  {
    Lock lock(FrameworkMutex());
    for (std::uint32_t i = 0; i < mObservers.Count(); ++i) released.emplace_back(mObservers[i]);
    mObservers.SetCount(0);
  }
}

HRESULT BroadCastSubject::Fire(std::uint32_t event, std::int64_t param) {
  std::vector<rw::ComPtr<IObserver>> snapshot;
  Lock lock(FrameworkMutex());
  snapshot.reserve(mObservers.Count());
  for (std::uint32_t i = 0; i < mObservers.Count(); ++i) snapshot.emplace_back(mObservers[i]);
  for (rw::ComPtr<IObserver>& observer : snapshot) {
    if (mObservers.IndexOf(observer.get()) == utl::kNotFound) continue;  // detached meanwhile
    lock.unlock();
    observer->OnNotify(this, event, -1, param);
    observer = nullptr;  // may be the last reference: dropped while the lock is free
    lock.lock();
  }
  lock.unlock();
  return S_OK;
}

HRESULT BroadCastSubject::Attach(IObserver* observer) {
  Lock lock(FrameworkMutex());
  if (mObservers.IndexOf(observer) != utl::kNotFound) return E_FAIL;
  return mObservers.Add(observer) ? S_OK : E_FAIL;
}

HRESULT BroadCastSubject::Detach(IObserver* observer) {
  rw::ComPtr<IObserver> held;  // the array's reference is dropped once the lock is free
  Lock lock(FrameworkMutex());
  const std::uint32_t index = mObservers.IndexOf(observer);
  if (index == utl::kNotFound) return E_FAIL;
  held = mObservers[index];
  mObservers.RemoveAt(index);
  lock.unlock();
  return S_OK;
}

HRESULT BroadCastSubject::Subscribe(IObserver*, std::uint32_t, std::int32_t) { return S_OK; }

}  // namespace KEPCore
