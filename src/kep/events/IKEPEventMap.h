// IKEPEventMap: the framework's record of who listens to whom. Subjects forward their Fire,
// Attach, Detach and Subscribe calls here naming themselves as the source.
#pragma once

#include <cstdint>

#include "kep/events/ISubject.h"
#include "platform/Com.h"

// {EDA3BEC2-446D-42AE-9C16-9F7A6C67CD73}
inline constexpr IID IID_IKEPEventMap{
    0xEDA3BEC2, 0x446D, 0x42AE, {0x9C, 0x16, 0x9F, 0x7A, 0x6C, 0x67, 0xCD, 0x73}};

// Every operation answers S_OK (the two reserved slots E_NOTIMPL); unknown sources, observers
// and pairs are ignored. Sources and observers passed in are never null. The operations are in
// their interface order.
struct IKEPEventMap : IUnknown {
  static constexpr const IID& kIid = IID_IKEPEventMap;

  // Queues an attachment; it takes effect (IObserver::OnAttach) when the pending list is next
  // applied: at the start of the next Fire outside a dispatch, or at the end of the outermost
  // Fire running.
  virtual HRESULT Attach(ISubject* source, IObserver* observer) = 0;
  // Outside a dispatch: detaches at once, dropping the subscriptions of the observer to the
  // source and any queued request of the pair. Inside a dispatch: queues the detachment.
  virtual HRESULT Detach(ISubject* source, IObserver* observer) = 0;
  // Notifies every observer subscribed to (source, event), in subscription order.
  virtual HRESULT Fire(ISubject* source, std::uint32_t event, std::int64_t param) = 0;
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  // Adds the observer to the (source, event) list at once; a second subscription of the same
  // observer keeps the first cookie.
  virtual HRESULT Subscribe(ISubject* source, IObserver* observer, std::uint32_t event, std::int32_t cookie) = 0;
  // Drops everything about the source: queued requests, subscriptions, attachments. A source
  // calls this before it dies.
  virtual HRESULT RemoveSource(ISubject* source) = 0;
  // Drops everything about the observer, releasing the map's references to it.
  virtual HRESULT RemoveObserver(IObserver* observer) = 0;

 protected:
  ~IKEPEventMap() = default;
};
