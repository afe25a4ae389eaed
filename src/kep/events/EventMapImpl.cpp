// The framework's event map: subscriptions, attachments and the pending list of requests.
#include "kep/events/EventMapImpl.h"

#include "kep/events/FrameworkMutex.h"
#include "platform/Assert.h"

namespace KEPCore {

// Records the creating thread; only this thread ever applies the pending list, so every OnAttach
// call runs on it.
EventMapImpl::EventMapImpl(IUnknown* owner) : OwnedPart(owner), mOwnerThread(std::this_thread::get_id()) {
  RW_ASSERT(owner != nullptr);
}

EventMapImpl::~EventMapImpl() {
  // Declared before the lock so that the released references are dropped only after the lock is
  // let go.
  Released released;
  {
    Lock lock(FrameworkMutex());
    ClearAll(released);
  }
  // Observers that die here may still call back into the map: its members are alive until this
  // body ends, and its tables are already empty.
  released.clear();
}

HRESULT EventMapImpl::Attach(ISubject* source, IObserver* observer) {
  Lock lock(FrameworkMutex());
  Queue(source, observer, PendingEntry::kAttach);
  return S_OK;
}

HRESULT EventMapImpl::Detach(ISubject* source, IObserver* observer) {
  Released released;
  Lock lock(FrameworkMutex());
  if (DispatchRunning()) {
    Queue(source, observer, PendingEntry::kDetach);
    return S_OK;
  }
  // A pair with subscriptions but no recorded attachment keeps its subscriptions here; only the
  // pair's queued requests are dropped.
  if (mAttachments.count(KeyOf(source, observer)) != 0) DetachNow(source, observer, released);
  DropRequests([&](const PendingEntry& e) { return e.source == source && e.observer.get() == observer; },
               released);
  lock.unlock();
  return S_OK;
}

HRESULT EventMapImpl::Fire(ISubject* source, std::uint32_t event, std::int64_t param) {
  Released released;
  Lock lock(FrameworkMutex());
  // The pending list is applied only on the framework's thread and only when no dispatch of that
  // thread is running, so a nested Fire never applies it in the middle of an outer walk.
  const bool own = OnOwnerThread();
  if (own && mDispatchDepth == 0 && !mPending.empty()) ApplyPending(lock, released);
  std::int32_t& depth = own ? mDispatchDepth : mForeignDepth;
  ++depth;

  std::vector<ObserverEntryPtr> snapshot;
  if (auto it = mSubscriptions.find(KeyOf(source, event)); it != mSubscriptions.end()) {
    // Copies the shared entry pointers, so Subscribe and removals during the walk change the table
    // but not this list; removals are seen through the `removed` flag.
    snapshot = it->second.observers;
  }
  for (const ObserverEntryPtr& entry : snapshot) {
    if (entry->removed) continue;
    // Observer and cookie are copied while the lock is held, because during the call ReleaseEntry
    // may move the observer out of the entry.
    rw::ComPtr<IObserver> observer = entry->observer;
    const std::int32_t cookie = entry->cookie;
    lock.unlock();
    observer->OnNotify(source, event, cookie, param);
    observer = nullptr;  // may be the last reference: dropped while the lock is free
    lock.lock();
  }

  --depth;
  // Requests queued by observers during this walk take effect here, once the outermost Fire of the
  // framework's thread ends.
  if (own && mDispatchDepth == 0 && !mPending.empty()) ApplyPending(lock, released);
  lock.unlock();
  return S_OK;
}

HRESULT EventMapImpl::Reserved1() { return E_NOTIMPL; }

HRESULT EventMapImpl::Reserved2() { return E_NOTIMPL; }

HRESULT EventMapImpl::Subscribe(ISubject* source, IObserver* observer, std::uint32_t event, std::int32_t cookie) {
  Lock lock(FrameworkMutex());
  // operator[] creates an empty entry for a new (source, event) pair. For example, Subscribe(s, o,
  // e, 5) followed by Subscribe(s, o, e, 9) leaves one entry with cookie 5.
  SubscriptionEntry& entry = mSubscriptions[KeyOf(source, event)];
  entry.source = source;
  entry.event = event;
  for (const ObserverEntryPtr& existing : entry.observers) {
    if (existing->observer.get() == observer) return S_OK;  // the first cookie stays
  }
  auto added = std::make_shared<ObserverEntry>();
  added->observer = observer;
  added->cookie = cookie;
  entry.observers.push_back(std::move(added));
  return S_OK;
}

HRESULT EventMapImpl::RemoveSource(ISubject* source) {
  Released released;
  Lock lock(FrameworkMutex());
  // Queued requests go first, so a pending Attach cannot bring the source back after its tables
  // are cleared.
  DropRequests([&](const PendingEntry& e) { return e.source == source; }, released);
  auto it = FirstOfSource(source);
  while (IsSourceOf(it, source)) {
    for (const ObserverEntryPtr& entry : it->second.observers) ReleaseEntry(*entry, released);
    it = mSubscriptions.erase(it);
  }
  const auto address = reinterpret_cast<std::uintptr_t>(source);
  // The observer address 0 is the smallest possible value, so lower_bound lands on the source's
  // first attachment; the loop stops at the first key of another source.
  auto at = mAttachments.lower_bound({address, 0});
  while (at != mAttachments.end() && at->first == address) at = mAttachments.erase(at);
  lock.unlock();
  return S_OK;
}

HRESULT EventMapImpl::RemoveObserver(IObserver* observer) {
  Released released;
  Lock lock(FrameworkMutex());
  DropRequests([&](const PendingEntry& e) { return e.observer.get() == observer; }, released);
  // Each list holds the observer at most once, so one removal per list is enough.
  for (auto& [key, entry] : mSubscriptions) RemoveFromList(entry.observers, observer, released);
  const auto address = reinterpret_cast<std::uintptr_t>(observer);
  // The attachment set is ordered by source first, so an observer's pairs are scattered and need a
  // full scan.
  for (auto at = mAttachments.begin(); at != mAttachments.end();) {
    at = at->second == address ? mAttachments.erase(at) : std::next(at);
  }
  lock.unlock();
  return S_OK;
}

void EventMapImpl::ClearSubscriptions() {
  Released released;
  Lock lock(FrameworkMutex());
  ClearAll(released);
  lock.unlock();
}

// The source address comes first in the key, so all events of one source sit next to each other in
// the ordered map.
EventMapImpl::SubscriptionKey EventMapImpl::KeyOf(ISubject* source, std::uint32_t event) {
  return {reinterpret_cast<std::uintptr_t>(source), event};
}

EventMapImpl::AttachmentKey EventMapImpl::KeyOf(ISubject* source, IObserver* observer) {
  return {reinterpret_cast<std::uintptr_t>(source), reinterpret_cast<std::uintptr_t>(observer)};
}

EventMapImpl::SubscriptionTable::iterator EventMapImpl::FirstOfSource(ISubject* source) {
  // Event code 0 is the lowest, so this lands on the source's first entry. With entries (A,5),
  // (A,0x80050000) and (B,1), lower_bound(A,0) gives (A,5).
  return mSubscriptions.lower_bound(KeyOf(source, std::uint32_t{0}));
}

bool EventMapImpl::IsSourceOf(SubscriptionTable::iterator it, ISubject* source) const {
  return it != mSubscriptions.end() && it->first.first == reinterpret_cast<std::uintptr_t>(source);
}

bool EventMapImpl::DispatchRunning() const {
  // On the framework's thread only its own depth counts.
  if (mDispatchDepth > 0) return true;
  // A dispatch on another thread does not hold up the framework's own Detach: its walk skips
  // whatever is removed. Other threads queue while any dispatch runs, to be on the safe side.
  return !OnOwnerThread() && mForeignDepth > 0;
}

void EventMapImpl::Queue(ISubject* source, IObserver* observer, std::int32_t kind) {
  // There is at most one entry per pair, and a later request replaces the earlier kind. For
  // example, Attach and then Detach during a dispatch leave one kDetach entry; if the pair is not
  // attached, applying it does nothing and OnAttach is never called.
  for (PendingEntry& entry : mPending) {
    if (entry.observer.get() == observer && entry.source == source) {
      entry.kind = kind;
      return;
    }
  }
  mPending.push_back(PendingEntry{rw::ComPtr<IObserver>(observer), source, kind});
}

void EventMapImpl::ApplyPending(Lock& lock, Released& released) {
  // A nested application would find mApplying still in use, so it returns without touching it.
  if (!RW_ASSERT(mApplying.empty())) return;
  // Counts as a dispatch: Attach and Detach from OnAttach are queued for the next application
  // instead of disturbing this one.
  ++mDispatchDepth;
  // After the swap mPending is empty, so requests made during this application collect there for
  // the next one.
  mApplying.swap(mPending);
  for (std::size_t i = 0; i < mApplying.size(); ++i) {
    // Entries are read by index: the list is never resized while it is applied, only cancelled.
    const std::int32_t kind = mApplying[i].kind;
    ISubject* source = mApplying[i].source;
    IObserver* observer = mApplying[i].observer.get();
    // kCancelled entries match neither branch and are skipped, as is an Attach of a pair that is
    // already attached.
    const bool attached = mAttachments.count(KeyOf(source, observer)) != 0;
    if (kind == PendingEntry::kAttach && !attached) {
      // The attachment is recorded before the lock is let go, so a Detach issued from OnAttach
      // finds it when that request is applied later.
      mAttachments.insert(KeyOf(source, observer));
      rw::ComPtr<IObserver> held = mApplying[i].observer;
      lock.unlock();
      held->OnAttach(source);
      held = nullptr;
      lock.lock();
    } else if (kind == PendingEntry::kDetach && attached) {
      DetachNow(source, observer, released);
    }
  }
  // The list's references move into `released` so that they are dropped only after the caller lets
  // go of the lock.
  for (std::size_t i = mApplying.size(); i > 0; --i) released.push_back(std::move(mApplying[i - 1].observer));
  mApplying.clear();
  --mDispatchDepth;
}

void EventMapImpl::DetachNow(ISubject* source, IObserver* observer, Released& released) {
  mAttachments.erase(KeyOf(source, observer));
  // Walks every event code of the source, removing the observer from each list.
  for (auto it = FirstOfSource(source); IsSourceOf(it, source); ++it) {
    RemoveFromList(it->second.observers, observer, released);
  }
}

void EventMapImpl::RemoveFromList(std::vector<ObserverEntryPtr>& list, IObserver* observer, Released& released) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->observer.get() != observer) continue;
    ReleaseEntry(**it, released);
    // Erasing invalidates the iterator, so the loop ends here.
    list.erase(it);  // an observer is at most once in a list
    return;
  }
}

void EventMapImpl::ReleaseEntry(ObserverEntry& entry, Released& released) {
  // Flags the entry so that snapshots held by running dispatches skip it. After the move the
  // entry's observer is null.
  entry.removed = true;
  released.push_back(std::move(entry.observer));
}

template <class Match>
void EventMapImpl::DropRequests(Match match, Released& released) {
  for (auto it = mPending.begin(); it != mPending.end();) {
    if (!match(*it)) {
      ++it;
      continue;
    }
    released.push_back(std::move(it->observer));
    it = mPending.erase(it);
  }
  // Entries of the list being applied cannot be erased, because ApplyPending reads them by index.
  // They are marked instead, and their references are given up when the application ends.
  for (PendingEntry& entry : mApplying) {
    if (entry.kind == PendingEntry::kCancelled || !match(entry)) continue;
    entry.kind = PendingEntry::kCancelled;
  }
}

void EventMapImpl::ClearAll(Released& released) {
  for (auto& [key, entry] : mSubscriptions) {
    for (const ObserverEntryPtr& observer : entry.observers) ReleaseEntry(*observer, released);
  }
  mSubscriptions.clear();
  mAttachments.clear();
  DropRequests([](const PendingEntry&) { return true; }, released);
}

}  // namespace KEPCore
