// KEPCore::EventMapImpl: the framework's event map, kept as one part of the framework object.
// It has no reference count of its own: QueryInterface, AddRef and Release are the owner's.
//
// Timing rules. Attach is always queued in the pending list; Detach is queued while a dispatch
// runs and applied at once otherwise. The pending list is applied at the start of a Fire when no
// dispatch runs, and at the end of the outermost Fire. Subscribe, RemoveSource and
// RemoveObserver change the tables at once.
//
// Re-entrancy and threads. Every table is guarded by KEPCore::FrameworkMutex(), which is let go
// while an observer is called. A dispatch walks a snapshot of the subscription list, holds a
// reference to each observer while calling it and skips entries removed in the meantime; an
// observer subscribed during a dispatch is first notified by the next Fire. The pending list is
// swapped out before it is applied, and requests made from IObserver::OnAttach while it is
// applied are queued for the next application. Only the thread that created the map (the
// framework's own thread) applies the pending list, so OnAttach always runs there; other threads
// may Fire, Subscribe, Attach and Detach. References the map gives up are released only after
// its tables are consistent and its lock is let go, so a dying observer may call back into it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "kep/events/IKEPEventMap.h"
#include "kep/events/OwnedPart.h"
#include "platform/ComPtr.h"

namespace KEPCore {

class EventMapImpl final : public OwnedPart<IKEPEventMap> {
 public:
  // A queued attach or detach of one (source, observer) pair; at most one exists per pair.
  struct PendingEntry {
    static constexpr std::int32_t kAttach = 0;
    static constexpr std::int32_t kDetach = 1;
    // An entry of the list being applied whose source or observer was removed meanwhile.
    static constexpr std::int32_t kCancelled = -1;

    rw::ComPtr<IObserver> observer;
    ISubject* source = nullptr;
    std::int32_t kind = kAttach;
  };

  // `owner` answers QueryInterface, AddRef and Release for the map; no reference is held on it.
  // The calling thread becomes the framework's own thread.
  explicit EventMapImpl(IUnknown* owner);
  // Releases every observer the map still holds.
  ~EventMapImpl();
  EventMapImpl(const EventMapImpl&) = delete;
  EventMapImpl& operator=(const EventMapImpl&) = delete;

  HRESULT Attach(ISubject* source, IObserver* observer) override;
  HRESULT Detach(ISubject* source, IObserver* observer) override;
  HRESULT Fire(ISubject* source, std::uint32_t event, std::int64_t param) override;
  HRESULT Reserved1() override;
  HRESULT Reserved2() override;
  HRESULT Subscribe(ISubject* source, IObserver* observer, std::uint32_t event, std::int32_t cookie) override;
  HRESULT RemoveSource(ISubject* source) override;
  HRESULT RemoveObserver(IObserver* observer) override;

  // Empties the subscription table, the attachments and the pending list, releasing every
  // observer the map holds. The framework calls it first when it shuts down; a dispatch running
  // meanwhile calls nobody further.
  void ClearSubscriptions();

 private:
  // One observer of a subscription list. Shared with the snapshots of running dispatches, which
  // skip it once `removed` is set.
  struct ObserverEntry {
    rw::ComPtr<IObserver> observer;
    std::int32_t cookie = 0;
    bool removed = false;
  };
  using ObserverEntryPtr = std::shared_ptr<ObserverEntry>;
  // Source address first, then event code.
  using SubscriptionKey = std::pair<std::uintptr_t, std::uint32_t>;
  struct SubscriptionEntry {
    ISubject* source = nullptr;
    std::uint32_t event = 0;
    std::vector<ObserverEntryPtr> observers;  // in subscription order
  };
  using SubscriptionTable = std::map<SubscriptionKey, SubscriptionEntry>;
  // Source address, then observer address.
  using AttachmentKey = std::pair<std::uintptr_t, std::uintptr_t>;
  // References given up while the lock is held; released once it is let go.
  using Released = std::vector<rw::ComPtr<IObserver>>;
  using Lock = std::unique_lock<std::recursive_mutex>;

  static SubscriptionKey KeyOf(ISubject* source, std::uint32_t event);
  static AttachmentKey KeyOf(ISubject* source, IObserver* observer);
  // The subscription entries of one source, all event codes.
  SubscriptionTable::iterator FirstOfSource(ISubject* source);
  bool IsSourceOf(SubscriptionTable::iterator it, ISubject* source) const;

  bool OnOwnerThread() const { return std::this_thread::get_id() == mOwnerThread; }
  // Whether a Detach from the calling thread must be queued.
  bool DispatchRunning() const;
  void Queue(ISubject* source, IObserver* observer, std::int32_t kind);
  void ApplyPending(Lock& lock, Released& released);
  void DetachNow(ISubject* source, IObserver* observer, Released& released);
  static void RemoveFromList(std::vector<ObserverEntryPtr>& list, IObserver* observer, Released& released);
  static void ReleaseEntry(ObserverEntry& entry, Released& released);
  // Drops the pending entries that match, and cancels those of the list being applied.
  template <class Match>
  void DropRequests(Match match, Released& released);
  void ClearAll(Released& released);

  std::thread::id mOwnerThread;
  SubscriptionTable mSubscriptions;
  std::set<AttachmentKey> mAttachments;
  std::vector<PendingEntry> mPending;
  // The pending list taken out for applying; only the framework's thread fills it.
  std::vector<PendingEntry> mApplying;
  // Fire calls (and applications of the pending list) running on the framework's thread.
  std::int32_t mDispatchDepth = 0;
  // Fire calls running on other threads.
  std::int32_t mForeignDepth = 0;
};

}  // namespace KEPCore
