// Adjuster sites, their saved states, observer lists, enumerator and comparisons.
#include "adjusters/AdjusterSite.h"

#include <vector>

#include "platform/Assert.h"
#include "platform/Enumerator.h"

namespace {

// The enumerator keeps each adjuster and the site that owns it: the site's reference keeps the
// member adjusters alive for as long as the enumerator (or a clone) exists.
struct AdjusterWithSite {
  rw::ComPtr<IAdjusterSite> site;  // declared first: released after the adjuster
  rw::ComPtr<IAdjuster> adjuster;
};

struct AdjusterEnumPolicy {
  using Stored = AdjusterWithSite;
  // The static_cast relies on every item coming from EnumAdjusters, which hands over only entries
  // of mAdjusters. The owner site is captured next to each adjuster.
  static Stored Keep(IAdjuster* item) {
    auto* adjuster = static_cast<Adjuster*>(item);
    return {rw::ComPtr<IAdjusterSite>(adjuster->Owner()), rw::ComPtr<IAdjuster>(item)};
  }
  // Each item given out gets its own reference for the caller; a null entry is passed through as
  // null.
  static void Give(const Stored& stored, IAdjuster** out) {
    *out = stored.adjuster.get();
    if (*out != nullptr) (*out)->AddRef();
  }
};

using AdjusterEnum = rw::ComEnum<IEnumIAdjuster, IAdjuster*, AdjusterEnumPolicy>;

// Null for a null object, or for one that does not answer IAdjusterSite.
rw::ComPtr<IAdjusterSite> SiteOf(IUnknown* object) {
  if (object == nullptr) return nullptr;
  rw::ComPtr<IUnknown> unknown(object);
  return unknown.As<IAdjusterSite>();
}

// The site must not be null. GetterAddRefs adopts the reference that GetAdjuster hands out, and a
// miss leaves the pointer null.
rw::ComPtr<IAdjuster> AdjusterOf(IAdjusterSite* site, KEPId id) {
  rw::ComPtr<IAdjuster> adjuster;
  site->GetAdjuster(id, rw::GetterAddRefs(adjuster));
  return adjuster;
}

}  // namespace

// ---- AdjusterSite ----

AdjusterSite::AdjusterSite()
    : mAdjusters(16, 0, 8, false, true), mChildSites(32), mObservers(SimpleObservers::Create()) {}

AdjusterSite::~AdjusterSite() = default;

void AdjusterSite::AddAdjuster(Adjuster* adjuster) {
  // A null adjuster is reported and ignored. Duplicates are not checked, so an adjuster added
  // twice is stored twice.
  if (!RW_ASSERT(adjuster != nullptr)) return;
  mAdjusters.Add(adjuster);
  adjuster->SetOwner(this);
}

void AdjusterSite::AddAdjuster(IAdjuster* adjuster) {
  // An IAdjuster that is not an Adjuster is silently ignored.
  if (auto* base = dynamic_cast<Adjuster*>(adjuster)) AddAdjuster(base);
}

void AdjusterSite::AddChildSite(IUnknown* object) {
  rw::ComPtr<IAdjusterSite> site = SiteOf(object);
  if (site) mChildSites.Add(site.get());
}

void AdjusterSite::RemoveChildSite(IUnknown* object) {
  rw::ComPtr<IAdjusterSite> site = SiteOf(object);
  if (!site) return;
  const std::uint32_t index = mChildSites.IndexOf(site.get());
  if (index != utl::kNotFound) mChildSites.RemoveAt(index);
}

// A linear scan in insertion order, so with duplicate ids the earliest added adjuster wins.
Adjuster* AdjusterSite::FindAdjuster(KEPId id) const {
  for (std::uint32_t i = 0; i < mAdjusters.Count(); ++i) {
    Adjuster* adjuster = mAdjusters[i];
    if (adjuster->GetId() == id) return adjuster;
  }
  return nullptr;
}

HRESULT AdjusterSite::GetAdjuster(KEPId id, IAdjuster** adjuster) {
  if (adjuster == nullptr) return E_POINTER;
  *adjuster = nullptr;
  if (Adjuster* own = FindAdjuster(id)) {
    own->AddRef();
    *adjuster = own;
    return S_OK;
  }
  // Own adjusters come first, then each child site in the order it was added, stopping at the
  // first hit. A child's GetAdjuster does the same, so the search is depth first. A miss still
  // returns S_OK with a null adjuster.
  for (std::uint32_t i = 0; i < mChildSites.Count() && *adjuster == nullptr; ++i) {
    mChildSites[i]->GetAdjuster(id, adjuster);
  }
  return S_OK;
}

HRESULT AdjusterSite::EnumAdjusters(IEnumIAdjuster** out) {
  if (out == nullptr) return E_POINTER;
  // The enumerator gets a copy of the list as it is now; adjusters added later are not enumerated.
  std::vector<IAdjuster*> items;
  items.reserve(mAdjusters.Count());
  for (std::uint32_t i = 0; i < mAdjusters.Count(); ++i) items.push_back(mAdjusters[i]);
  *out = AdjusterEnum::Create(items).take();
  return S_OK;
}

HRESULT AdjusterSite::SaveState(IAdjusterSiteState** out) {
  if (out == nullptr) return E_POINTER;
  rw::ComPtr<AdjusterSiteState> state = AdjusterSiteState::Create();
  CollectState(*state);
  *out = state.forget().take();
  return S_OK;
}

HRESULT AdjusterSite::RestoreState(IAdjusterSiteState* state) {
  // Only states made by AdjusterSiteState are applied; any other state is ignored and the answer
  // is still S_OK.
  if (auto* saved = dynamic_cast<AdjusterSiteState*>(state)) saved->ApplyTo(*this);
  return S_OK;
}

HRESULT AdjusterSite::SetAdjusterVariant(KEPId id, const KEP::TypedValue* value) {
  Adjuster* adjuster = FindAdjuster(id);
  if (adjuster == nullptr) return S_FALSE;
  adjuster->SetValueVariant(value);
  return S_OK;
}

HRESULT AdjusterSite::GetAdjusterVariant(KEPId id, KEP::TypedValue* value) {
  Adjuster* adjuster = FindAdjuster(id);
  if (adjuster == nullptr) return S_FALSE;
  adjuster->GetValueVariant(value);
  return S_OK;
}

bool AdjusterSite::GetAdjusterValue(KEPId id, KEP::TypedValue& value) {
  // Cleared first, so a missing id leaves the value empty instead of holding what the caller
  // passed in.
  value.Clear();
  return GetAdjusterVariant(id, &value) == S_OK;
}

bool AdjusterSite::SetAdjusterValue(KEPId id, const KEP::TypedValue& value) {
  return SetAdjusterVariant(id, &value) == S_OK;
}

KEP::String AdjusterSite::ActionText(Adjuster* adjuster) {
  KEP::String text("Modify param ");
  if (adjuster != nullptr) text += adjuster->NameRef();
  return text;
}

void AdjusterSite::OnAdjusterChanged(Adjuster*, bool) {}

void AdjusterSite::CollectState(AdjusterSiteState& state) const {
  for (std::uint32_t i = 0; i < mAdjusters.Count(); ++i) {
    Adjuster* adjuster = mAdjusters[i];
    // Each value is saved in its double form. Child sites are collected after the own adjusters,
    // and SetValue replaces an existing id. So a child's adjuster that shares an id with a
    // parent's wins: parent id 5 at 1.0 and child id 5 at 2.0 save 2.0.
    state.SetValue(adjuster->GetId(), KEP::TypedValue::FromDouble(adjuster->GetValue()));
  }
  for (std::uint32_t i = 0; i < mChildSites.Count(); ++i) {
    // Child sites that are not AdjusterSite objects contribute nothing.
    if (auto* child = dynamic_cast<AdjusterSite*>(mChildSites[i])) child->CollectState(state);
  }
}

// ---- SimpleAdjusterSite ----

rw::AlreadyAddRefed<SimpleAdjusterSite> SimpleAdjusterSite::Create() {
  return rw::ComObject<SimpleAdjusterSite>::Create();
}

// ---- SimpleObservers ----

SimpleObservers::SimpleObservers() : mObservers(32) { PostCreated(); }

rw::AlreadyAddRefed<ISimpleObservers> SimpleObservers::Create() {
  return rw::ComObject<SimpleObservers>::Create();
}

HRESULT SimpleObservers::Add(ISimpleObserver* observer) {
  // There is no duplicate check, so an observer added twice is told twice and needs two Removes.
  mObservers.Add(observer);
  return S_OK;
}

HRESULT SimpleObservers::Remove(ISimpleObserver* observer) {
  const std::uint32_t index = mObservers.IndexOf(observer);
  if (index != utl::kNotFound) mObservers.RemoveAt(index);
  return S_OK;
}

HRESULT SimpleObservers::NotifyAll() {
  // A snapshot with references: an observer may remove itself (or others) while being told.
  std::vector<rw::ComPtr<ISimpleObserver>> observers;
  for (std::uint32_t i = 0; i < mObservers.Count(); ++i) observers.emplace_back(mObservers[i]);
  for (const auto& observer : observers) {
    // Observers added during this round are not told until the next NotifyAll.
    if (observer) observer->OnNotify();
  }
  return S_OK;
}

// ---- AdjusterSiteState ----

rw::AlreadyAddRefed<AdjusterSiteState> AdjusterSiteState::Create() {
  return rw::ComObject<AdjusterSiteState>::Create();
}

void AdjusterSiteState::SetValue(KEPId id, const KEP::TypedValue& value) {
  // The key is the id as a signed 32-bit number, and the map orders by it. Id 0xFFFFFFFF becomes
  // -1 and is applied before id 0.
  mValues[static_cast<std::int32_t>(id)] = value;
}

void AdjusterSiteState::ApplyTo(IAdjusterSite& site) const {
  for (const auto& [id, value] : mValues) {
    // The lookup goes through GetAdjuster, so child sites are searched too, unlike in
    // SetAdjusterVariant.
    rw::ComPtr<IAdjuster> adjuster = AdjusterOf(&site, static_cast<KEPId>(id));
    if (auto* target = dynamic_cast<Adjuster*>(adjuster.get())) target->SetTypedValue(value);
  }
}

// ---- Comparisons ----

namespace {

// The adjusters with the id in the sites of two objects (null where a site has none). False,
// after a report, when either object has no site.
bool AdjustersOfBoth(IUnknown* a, IUnknown* b, KEPId id, rw::ComPtr<IAdjuster>& adjusterA,
                     rw::ComPtr<IAdjuster>& adjusterB) {
  rw::ComPtr<IAdjusterSite> siteA = SiteOf(a);
  rw::ComPtr<IAdjusterSite> siteB = SiteOf(b);
  // RW_ASSERT reports the failure and yields false, so a missing site answers 0 without touching
  // the out-pointers.
  if (!RW_ASSERT(siteA && siteB)) return false;
  adjusterA = AdjusterOf(siteA.get(), id);
  adjusterB = AdjusterOf(siteB.get(), id);
  return true;
}

}  // namespace

int CompareAdjusterValues(IUnknown* a, IUnknown* b, KEPId id) {
  rw::ComPtr<IAdjuster> adjusterA;
  rw::ComPtr<IAdjuster> adjusterB;
  if (!AdjustersOfBoth(a, b, id, adjusterA, adjusterB)) return 0;
  if (!RW_ASSERT(adjusterA && adjusterB)) return 0;
  const double valueA = adjusterA->GetValue();
  const double valueB = adjusterB->GetValue();
  // Equality is tested first, and only greater counts as 1. For 2.5 against 1.0 the answer is 1;
  // for 1.0 against 2.5 it is -1.
  if (valueA == valueB) return 0;
  return valueA > valueB ? 1 : -1;
}

int AdjusterTextsMatch(IUnknown* a, IUnknown* b, KEPId id) {
  rw::ComPtr<IAdjuster> adjusterA;
  rw::ComPtr<IAdjuster> adjusterB;
  if (!AdjustersOfBoth(a, b, id, adjusterA, adjusterB)) return 0;
  if (!adjusterA) return adjusterB ? 1 : 0;
  if (!adjusterB) return -1;
  return Adjuster::ValueTextOf(*adjusterA) == Adjuster::ValueTextOf(*adjusterB) ? 1 : 0;
}
