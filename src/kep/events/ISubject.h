// The two sides of change notification: ISubject, the component that has something to tell, and
// IObserver, the component that wants to hear it. Events are unsigned 32-bit codes (see
// EventCodes.h) carrying one 64-bit parameter whose meaning belongs to the code.
#pragma once

#include <cstdint>

#include "platform/Com.h"

// {5396E420-775E-4C95-B7E6-87F3911DE97A}
inline constexpr IID IID_ISubject{0x5396E420, 0x775E, 0x4C95, {0xB7, 0xE6, 0x87, 0xF3, 0x91, 0x1D, 0xE9, 0x7A}};
// {3C1577EF-50A9-40D3-AB8C-D1C468424F21}
inline constexpr IID IID_IObserver{0x3C1577EF, 0x50A9, 0x40D3, {0xAB, 0x8C, 0xD1, 0xC4, 0x68, 0x42, 0x4F, 0x21}};

struct IObserver;

// A source of events. The operations are in their interface order.
struct ISubject : IUnknown {
  static constexpr const IID& kIid = IID_ISubject;

  // Notifies the observers subscribed to `event` (or, for a broadcast subject, every observer).
  virtual HRESULT Fire(std::uint32_t event, std::int64_t param) = 0;
  // Attaches the observer to this subject as a whole; it chooses its events in OnAttach.
  virtual HRESULT Attach(IObserver* observer) = 0;
  // Ends the attachment and the subscriptions it made.
  virtual HRESULT Detach(IObserver* observer) = 0;
  // Subscribes the observer to one event code; `cookie` comes back with every notification.
  virtual HRESULT Subscribe(IObserver* observer, std::uint32_t event, std::int32_t cookie) = 0;

 protected:
  ~ISubject() = default;
};

// A listener. Results are ignored by the callers.
struct IObserver : IUnknown {
  static constexpr const IID& kIid = IID_IObserver;

  // An attachment to `subject` took effect; the observer calls subject->Subscribe for every
  // event code it wants.
  virtual HRESULT OnAttach(ISubject* subject) = 0;
  // One notification: the source, the event code, the cookie of the subscription (-1 from a
  // broadcast subject) and the event's parameter.
  virtual HRESULT OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie, std::int64_t param) = 0;

 protected:
  ~IObserver() = default;
};
