// Adjuster sites: the objects that own adjusters. A site finds its adjusters by id (also in the
// sites of its child objects), reads and writes them as typed values, saves and restores all
// their values at once, names the undo steps that change them and keeps a list of simple
// observers. Also the saved state, the observer list, the enumerator and two comparisons over
// the adjusters of two objects.
#pragma once

#include <cstdint>
#include <map>

#include "adjusters/Adjuster.h"
#include "base/util/Array.h"
#include "base/util/COMArray.h"
#include "framework/typed/TypedValue.h"
#include "kep/core/ObjectDiags.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

// A listener of a site's observer list. Who calls NotifyAll, and when, is up to the site's
// owner.
struct ISimpleObserver : IUnknown {
  virtual HRESULT OnNotify() = 0;

 protected:
  ~ISimpleObserver() = default;
};

// {BC2F3CEA-4086-47FB-974B-9CD7F16290AD}
struct ISimpleObservers : IUnknown {
  static constexpr IID kIid{0xBC2F3CEA, 0x4086, 0x47FB, {0x97, 0x4B, 0x9C, 0xD7, 0xF1, 0x62, 0x90, 0xAD}};
  // Appends the observer, taking a reference. S_OK.
  virtual HRESULT Add(ISimpleObserver* observer) = 0;
  // Removes and releases the first equal entry; nothing when absent. S_OK.
  virtual HRESULT Remove(ISimpleObserver* observer) = 0;
  // Calls every observer's OnNotify in list order. S_OK.
  virtual HRESULT NotifyAll() = 0;

 protected:
  ~ISimpleObservers() = default;
};

// {FB26EEEA-55E2-47CA-BEFA-5620BBBAB468}: a saved set of adjuster values.
struct IAdjusterSiteState : IUnknown {
  static constexpr IID kIid{0xFB26EEEA, 0x55E2, 0x47CA, {0xBE, 0xFA, 0x56, 0x20, 0xBB, 0xBA, 0xB4, 0x68}};

 protected:
  ~IAdjusterSiteState() = default;
};

// {07E5E42F-D0F4-4DE3-B17D-02F1B0CCC9AD}: the enumerator of a site's own adjusters.
struct IEnumIAdjuster : IUnknown {
  static constexpr IID kIid{0x07E5E42F, 0xD0F4, 0x4DE3, {0xB1, 0x7D, 0x02, 0xF1, 0xB0, 0xCC, 0xC9, 0xAD}};
  virtual HRESULT Next(ULONG count, IAdjuster** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumIAdjuster** out) = 0;

 protected:
  ~IEnumIAdjuster() = default;
};

// {8D709551-CE48-45A9-9CB5-53709AE2C00F}. The operations are in their interface order.
struct IAdjusterSite : IUnknown {
  static constexpr IID kIid{0x8D709551, 0xCE48, 0x45A9, {0x9C, 0xB5, 0x53, 0x70, 0x9A, 0xE2, 0xC0, 0x0F}};
  // S_OK always; the adjuster with a reference, or null when nobody has the id.
  virtual HRESULT GetAdjuster(KEPId id, IAdjuster** adjuster) = 0;
  // A new enumerator over the own adjusters, one reference for the caller. E_POINTER for null.
  virtual HRESULT EnumAdjusters(IEnumIAdjuster** out) = 0;
  // The observer list, without a new reference.
  virtual ISimpleObservers* GetObservers() = 0;
  // A new state holding every value, one reference for the caller. E_POINTER for null.
  virtual HRESULT SaveState(IAdjusterSiteState** out) = 0;
  // Writes a saved state back; a state from elsewhere is ignored. S_OK.
  virtual HRESULT RestoreState(IAdjusterSiteState* state) = 0;
  // S_FALSE when the site's own adjusters have no such id (child sites are not searched).
  virtual HRESULT SetAdjusterVariant(KEPId id, const KEP::TypedValue* value) = 0;
  virtual HRESULT GetAdjusterVariant(KEPId id, KEP::TypedValue* value) = 0;

 protected:
  ~IAdjusterSite() = default;
};

class AdjusterSiteState;

// The site part of a component that owns adjusters. The deriving class implements IUnknown and
// adds its member adjusters (after giving them ids and event codes) and the sites of its child
// objects. Used on the GUI thread only.
class AdjusterSite : public IAdjusterSite {
 public:
  AdjusterSite();
  AdjusterSite(const AdjusterSite&) = delete;
  AdjusterSite& operator=(const AdjusterSite&) = delete;

  HRESULT GetAdjuster(KEPId id, IAdjuster** adjuster) override;
  HRESULT EnumAdjusters(IEnumIAdjuster** out) override;
  ISimpleObservers* GetObservers() override { return mObservers.get(); }
  HRESULT SaveState(IAdjusterSiteState** out) override;
  HRESULT RestoreState(IAdjusterSiteState* state) override;
  HRESULT SetAdjusterVariant(KEPId id, const KEP::TypedValue* value) override;
  HRESULT GetAdjusterVariant(KEPId id, KEP::TypedValue* value) override;

  // Releases the observer list and the child sites; the adjusters are left alone.
  virtual ~AdjusterSite();
  // The name of an undo step that changes the adjuster: "Modify param " and its name.
  virtual KEP::String ActionText(Adjuster* adjuster);
  // Called by the adjusters on every value store while they report to the site.
  virtual void OnAdjusterChanged(Adjuster* adjuster, bool notify);

  // Appends the adjuster and makes this site its owner. The IAdjuster form adds only adjusters
  // built on Adjuster.
  void AddAdjuster(Adjuster* adjuster);
  void AddAdjuster(IAdjuster* adjuster);
  // Adds or removes the object's IAdjusterSite as a child site (nothing when it has none).
  void AddChildSite(IUnknown* object);
  void RemoveChildSite(IUnknown* object);
  // The first own adjuster with the id, without a reference; null when none.
  Adjuster* FindAdjuster(KEPId id) const;
  // Stores every own adjuster's value, then those of the child sites (depth first).
  void CollectState(AdjusterSiteState& state) const;
  // GetAdjusterVariant and SetAdjusterVariant answering true or false.
  bool GetAdjusterValue(KEPId id, KEP::TypedValue& value);
  bool SetAdjusterValue(KEPId id, const KEP::TypedValue& value);

  std::uint32_t AdjusterCount() const { return mAdjusters.Count(); }
  Adjuster* AdjusterAt(std::uint32_t i) const { return mAdjusters[i]; }

 private:
  utl::IndirectArray<Adjuster> mAdjusters;
  utl::InterfaceArray<IAdjusterSite> mChildSites;
  rw::ComPtr<ISimpleObservers> mObservers;
};

// A free-standing site with its own reference count; the final Release deletes it.
class SimpleAdjusterSite : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                           public AdjusterSite,
                           public KEPObjectDiags {
 public:
  // A new site with one reference.
  static rw::AlreadyAddRefed<SimpleAdjusterSite> Create();

  // One IUnknown for both bases (the object's class implements it).
  HRESULT QueryInterface(REFIID riid, void** ppv) override = 0;
  ULONG AddRef() override = 0;
  ULONG Release() override = 0;

 protected:
  SimpleAdjusterSite() { PostCreated(); }
  ~SimpleAdjusterSite() override = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<SimpleAdjusterSite, IAdjusterSite>(); }
};

// The observer list of a site.
class SimpleObservers : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                        public ISimpleObservers,
                        public KEPObjectDiags {
 public:
  static rw::AlreadyAddRefed<ISimpleObservers> Create();

  HRESULT Add(ISimpleObserver* observer) override;
  HRESULT Remove(ISimpleObserver* observer) override;
  HRESULT NotifyAll() override;

 protected:
  SimpleObservers();
  ~SimpleObservers() override = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<SimpleObservers, ISimpleObservers>(); }

 private:
  utl::InterfaceArray<ISimpleObserver> mObservers;
};

// A saved set of adjuster values by id (ordered as signed numbers). Only the double form of each
// value is saved.
class AdjusterSiteState : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                          public IAdjusterSiteState,
                          public KEPObjectDiags {
 public:
  static rw::AlreadyAddRefed<AdjusterSiteState> Create();

  // One IUnknown for both bases (the object's class implements it).
  HRESULT QueryInterface(REFIID riid, void** ppv) override = 0;
  ULONG AddRef() override = 0;
  ULONG Release() override = 0;

  void CollectFrom(const AdjusterSite& site) { site.CollectState(*this); }
  // Replaces or adds one entry.
  void SetValue(KEPId id, const KEP::TypedValue& value);
  // For each entry in ascending id order: the site's GetAdjuster, and when it gives an
  // Adjuster, its SetTypedValue with the entry. Entries without an adjuster are skipped.
  void ApplyTo(IAdjusterSite& site) const;

  const std::map<std::int32_t, KEP::TypedValue>& Values() const { return mValues; }

 protected:
  AdjusterSiteState() { PostCreated(); }
  ~AdjusterSiteState() override = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<AdjusterSiteState, IAdjusterSiteState>(); }

 private:
  std::map<std::int32_t, KEP::TypedValue> mValues;
};

// Compares the GetValue of the adjusters with the id of two objects' sites: 0 when equal, 1 when
// a's is greater, -1 otherwise (also when either is not a number). Both objects must have a
// site with the adjuster; otherwise that is reported and the answer is 0.
int CompareAdjusterValues(IUnknown* a, IUnknown* b, KEPId id);
// Compares the display texts of the adjusters with the id: when a's site lacks it, 1 when b's
// has one, else 0; when only b's lacks it, -1; else 1 when the texts are equal ignoring case,
// else 0. Both objects must have a site; otherwise that is reported and the answer is 0.
int AdjusterTextsMatch(IUnknown* a, IUnknown* b, KEPId id);
