// KEP::Subject forwards to the framework's event map.
#include "kep/events/Subject.h"

#include "kep/events/EventMapAccessor.h"
#include "platform/Assert.h"

namespace KEP {

namespace {
// The event map, reported when the framework is not running.
IKEPEventMap* RequireEventMap() {
  IKEPEventMap* map = KEPEventMapAccessor::Get();
  // The assertion reports the missing map, but null is still returned, and the callers then answer
  // E_FAIL.
  RW_ASSERT_MSG(map != nullptr, "KEPEventMapAccessor::Get()");
  return map;
}
}  // namespace

Subject::Subject(IUnknown* owner) : OwnedPart(owner) {}

Subject::~Subject() {
  // Without a running framework there is no table that could name this subject, so there is
  // nothing to remove.
  if (IKEPEventMap* map = KEPEventMapAccessor::Get()) map->RemoveSource(this);
}

HRESULT Subject::Fire(std::uint32_t event, std::int64_t param) {
  IKEPEventMap* map = KEPEventMapAccessor::Get();
  // Without an event map no observer can be subscribed, so firing is a silent no-op.
  return map != nullptr ? map->Fire(this, event, param) : S_OK;
}

HRESULT Subject::Attach(IObserver* observer) {
  IKEPEventMap* map = RequireEventMap();
  return map != nullptr ? map->Attach(this, observer) : E_FAIL;
}

HRESULT Subject::Detach(IObserver* observer) {
  IKEPEventMap* map = KEPEventMapAccessor::Get();
  return map != nullptr ? map->Detach(this, observer) : S_OK;
}

HRESULT Subject::Subscribe(IObserver* observer, std::uint32_t event, std::int32_t cookie) {
  IKEPEventMap* map = RequireEventMap();
  return map != nullptr ? map->Subscribe(this, observer, event, cookie) : E_FAIL;
}

}  // namespace KEP
