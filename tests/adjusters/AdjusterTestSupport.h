// Test doubles for the adjuster suites: an installed event map, an observer that records every
// event it hears, a site that records every OnAdjusterChanged call, and text helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "adjusters/Adjuster.h"
#include "adjusters/AdjusterSite.h"
#include "kep/events/EventMapAccessor.h"
#include "kep/events/EventMapImpl.h"
#include "kep/string/KEPString.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace rw::test {

// Owns an event map and installs it for its lifetime, so subjects can be subscribed to.
class EventMapScope final : public IUnknown {
 public:
  EventMapScope() : mMap(this) { KEPEventMapAccessor::Install(&mMap); }
  ~EventMapScope() {
    mMap.ClearSubscriptions();
    KEPEventMapAccessor::Reset();
  }
  EventMapScope(const EventMapScope&) = delete;
  EventMapScope& operator=(const EventMapScope&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown)) *ppv = static_cast<IUnknown*>(this);
    if (IsEqualGUID(riid, IID_IKEPEventMap)) *ppv = static_cast<IKEPEventMap*>(&mMap);
    if (*ppv == nullptr) return E_NOINTERFACE;
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

 private:
  KEPCore::EventMapImpl mMap;
};

// Records the event codes it hears, in order.
class RecordingObserver : public ComObjectRootEx<SingleThreadModel>, public IObserver {
 public:
  static ComPtr<RecordingObserver> Create() { return ComObject<RecordingObserver>::Create(); }

  HRESULT OnAttach(ISubject*) override { return S_OK; }
  HRESULT OnNotify(ISubject*, std::uint32_t event, std::int32_t, std::int64_t param) override {
    events.push_back(event);
    params.push_back(param);
    return S_OK;
  }

  // Subscribes to each of the event codes on the adjuster's subject.
  void Watch(Adjuster& adjuster, std::initializer_list<std::uint32_t> codes) {
    for (std::uint32_t code : codes) static_cast<ISubject&>(adjuster).Subscribe(this, code, 0);
  }
  void Clear() {
    events.clear();
    params.clear();
  }

  std::vector<std::uint32_t> events;
  std::vector<std::int64_t> params;

 protected:
  RecordingObserver() = default;
  ~RecordingObserver() = default;
  static auto InterfaceMap() { return InterfaceMapOf<RecordingObserver, IObserver>(); }
};

// A counted site that records its OnAdjusterChanged calls as (adjuster id, notify flag).
class SpySite : public ComObjectRootEx<SingleThreadModel>, public AdjusterSite {
 public:
  static ComPtr<SpySite> Create() { return ComObject<SpySite>::Create(); }

  void OnAdjusterChanged(Adjuster* adjuster, bool notify) override {
    changes.emplace_back(adjuster->GetId(), notify);
  }

  std::vector<std::pair<KEPId, bool>> changes;

 protected:
  SpySite() = default;
  ~SpySite() override = default;
  static auto InterfaceMap() { return InterfaceMapOf<SpySite, IAdjusterSite>(); }
};

// A text interface for a literal, with its own reference.
inline ComPtr<KEP::IOVAString> Text(const char* utf8) {
  return ComPtr<KEP::IOVAString>(AdoptRef(KEP::String(std::string(utf8)).GetInterface()));
}

// Takes over a text handed out through an out-pointer; null reads as the empty text.
inline std::string Utf8Of(KEP::IOVAString* owned) {
  KEP::String text;
  text.Attach(owned);
  return KEP::ToUtf8String(text);
}

inline std::string Utf8(const KEP::String& text) { return KEP::ToUtf8String(text); }

// The adjuster's display text through the interface, as UTF-8.
inline std::string ValueText(IAdjuster& adjuster) {
  KEP::IOVAString* text = nullptr;
  EXPECT_EQ(adjuster.GetValueText(&text), S_OK);
  return Utf8Of(text);
}

// Takes the first reference to a new action (made with a count of 0).
inline ComPtr<KEP::IAction> Own(KEP::IAction* action) { return ComPtr<KEP::IAction>(action); }

inline std::string ActionName(KEP::IAction& action) {
  KEP::IOVAString* name = nullptr;
  EXPECT_EQ(action.GetName(&name), S_OK);
  return Utf8Of(name);
}

}  // namespace rw::test
