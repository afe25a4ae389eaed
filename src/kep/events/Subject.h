// KEP::Subject: the event-source part that notifying components embed or derive from. It keeps
// no lists: every operation goes to the framework's event map with this subject as the source,
// so the event map's timing rules hold for it.
#pragma once

#include <cstdint>

#include "kep/events/ISubject.h"
#include "kep/events/OwnedPart.h"

namespace KEP {

class Subject : public KEPCore::OwnedPart<ISubject> {
 public:
  // `owner` answers QueryInterface, AddRef and Release when the subject is embedded as a member;
  // no reference is held. A class that derives from Subject and implements IUnknown itself
  // (for instance through rw::ComObject) passes null.
  explicit Subject(IUnknown* owner = nullptr);

  // Without a running framework: Fire and Detach answer S_OK (nobody can be listening);
  // Attach and Subscribe report the missing event map and answer E_FAIL.
  HRESULT Fire(std::uint32_t event, std::int64_t param) override;
  HRESULT Attach(IObserver* observer) override;
  HRESULT Detach(IObserver* observer) override;
  HRESULT Subscribe(IObserver* observer, std::uint32_t event, std::int32_t cookie) override;

  // Removes this subject from the event map as a source: its subscriptions, attachments and
  // queued requests are dropped and no observer hears of it again.
  virtual ~Subject();

  // Owners that honour suspension fire only while this is 0 or below; Fire itself ignores it.
  std::int32_t SuspendCount() const { return mSuspendCount; }

 protected:
  std::int32_t mSuspendCount = 0;
};

}  // namespace KEP
