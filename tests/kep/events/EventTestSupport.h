// Test doubles for the event map: a framework stand-in that owns and installs the map, observers
// and sources that write what happens to them into a shared call log, and die loudly ("~A").
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kep/events/EventMapAccessor.h"
#include "kep/events/EventMapImpl.h"
#include "kep/events/Subject.h"
#include "platform/ComPtr.h"

namespace rw::test {

// What observers and sources did, in order. Thread-safe.
class CallLog {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }
  void Name(const ISubject* subject, std::string name) {
    std::lock_guard<std::mutex> lock(mMutex);
    mNames[subject] = std::move(name);
  }
  std::string NameOf(const ISubject* subject) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mNames.find(subject);
    return it == mNames.end() ? "?" : it->second;
  }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mLines;
  std::map<const ISubject*, std::string> mNames;
};

// The part of the framework the event map needs: an owner answering its IUnknown, which installs
// the map in the accessor for its lifetime. Lives on the stack; its count is only watched.
class MapOwner final : public IUnknown {
 public:
  MapOwner() : mMap(this) { KEPEventMapAccessor::Install(&mMap); }
  ~MapOwner() { KEPEventMapAccessor::Reset(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown)) *ppv = static_cast<IUnknown*>(this);
    if (IsEqualGUID(riid, IID_IKEPEventMap)) *ppv = static_cast<IKEPEventMap*>(&mMap);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override { return --mRefs; }

  ULONG Refs() const { return mRefs; }
  KEPCore::EventMapImpl& Map() { return mMap; }

 private:
  std::atomic<ULONG> mRefs{0};
  KEPCore::EventMapImpl mMap;
};

// Counts references (starting with the creator's one) and deletes the object with the last.
template <class Base>
class CountedTestObject : public Base {
 public:
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override {
    const ULONG left = --mRefs;
    if (left == 0) delete this;
    return left;
  }
  ULONG Refs() const { return mRefs; }

 protected:
  CountedTestObject() = default;
  virtual ~CountedTestObject() = default;

 private:
  std::atomic<ULONG> mRefs{1};
};

// An observer that logs its calls ("A.attach(S1)", "A.notify(S1,1,5,7)" for source, event,
// cookie and parameter), subscribes in OnAttach to the events in `wants` and then runs the
// optional reactions.
class TestObserver final : public CountedTestObject<IObserver> {
 public:
  static ComPtr<TestObserver> Create(std::string name, CallLog* log) {
    return ComPtr<TestObserver>(AdoptRef(new TestObserver(std::move(name), log)));
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IObserver)) return E_NOINTERFACE;
    *ppv = static_cast<IObserver*>(this);
    AddRef();
    return S_OK;
  }

  HRESULT OnAttach(ISubject* subject) override {
    mAttachThreads.push_back(std::this_thread::get_id());
    if (mLog != nullptr) mLog->Add(mName + ".attach(" + mLog->NameOf(subject) + ")");
    for (const auto& [event, cookie] : wants) subject->Subscribe(this, event, cookie);
    if (onAttach) onAttach(subject);
    return S_OK;
  }
  HRESULT OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie, std::int64_t param) override {
    ++mNotifications;
    if (mLog != nullptr) {
      mLog->Add(mName + ".notify(" + mLog->NameOf(source) + "," + std::to_string(event) + "," +
                std::to_string(cookie) + "," + std::to_string(param) + ")");
    }
    if (onNotify) onNotify(source, event);
    return S_OK;
  }

  int Notifications() const { return mNotifications; }
  // Threads OnAttach ran on; read only after the threads that attach have ended.
  const std::vector<std::thread::id>& AttachThreads() const { return mAttachThreads; }

  // (event, cookie) pairs subscribed to in OnAttach.
  std::vector<std::pair<std::uint32_t, std::int32_t>> wants;
  std::function<void(ISubject*)> onAttach;
  std::function<void(ISubject*, std::uint32_t)> onNotify;

 private:
  TestObserver(std::string name, CallLog* log) : mName(std::move(name)), mLog(log) {}
  ~TestObserver() override {
    if (mLog != nullptr) mLog->Add("~" + mName);
  }

  std::string mName;
  CallLog* mLog;
  std::atomic<int> mNotifications{0};
  std::vector<std::thread::id> mAttachThreads;
};

// A reference-counted component with an embedded KEP::Subject; logs "~S1" when it dies.
class TestSource final : public CountedTestObject<IUnknown> {
 public:
  static ComPtr<TestSource> Create(std::string name, CallLog* log) {
    auto* source = new TestSource(std::move(name), log);
    if (log != nullptr) log->Name(&source->mSubject, source->mName);
    return ComPtr<TestSource>(AdoptRef(source));
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown)) *ppv = static_cast<IUnknown*>(this);
    if (IsEqualGUID(riid, IID_ISubject)) *ppv = static_cast<ISubject*>(&mSubject);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  ISubject* Subject() { return &mSubject; }

 private:
  TestSource(std::string name, CallLog* log) : mName(std::move(name)), mLog(log) {}
  ~TestSource() override {
    if (mLog != nullptr) mLog->Add("~" + mName);
  }

  std::string mName;
  CallLog* mLog;
  KEP::Subject mSubject{this};
};

}  // namespace rw::test
