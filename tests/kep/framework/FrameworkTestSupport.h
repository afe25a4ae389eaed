// Helpers shared by the framework tests: a fixture that runs the framework for one test, a
// recording observer and small components with class ids.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "kep/framework/Framework.h"
#include "platform/ComObject.h"

namespace rwtest {

// Runs the framework for the duration of one test.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    KEPCore::CreateFramework();
    ASSERT_NE(KEPCore::GetFramework(), nullptr);
  }
  void TearDown() override {
    KEPCore::ShutdownFramework();
    CoUninitialize();
  }
  IObjectFactory* Factory() { return ObjectFactoryAccessor::Get(); }
};

// The current count of an object, read without changing it.
inline ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// An observer that records its notifications and can run an action inside one.
class RecordingObserver : public rw::ComObjectRootEx<rw::MultiThreadModel>, public IObserver {
 public:
  struct Note {
    ISubject* source;
    std::uint32_t event;
    std::int32_t cookie;
    std::int64_t parameter;
  };

  HRESULT OnAttach(ISubject*) override { return S_OK; }
  HRESULT OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie,
                   std::int64_t parameter) override {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mNotes.push_back({source, event, cookie, parameter});
    }
    if (mOnNotify) mOnNotify(*this);
    return S_OK;
  }

  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> lock(mLock);
    return mNotes;
  }
  std::size_t NoteCount() {
    std::lock_guard<std::mutex> lock(mLock);
    return mNotes.size();
  }
  // Runs inside every notification, after it was recorded.
  std::function<void(RecordingObserver&)> mOnNotify;

 protected:
  RecordingObserver() = default;
  ~RecordingObserver() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<RecordingObserver, IObserver>(); }

 private:
  std::mutex mLock;
  std::vector<Note> mNotes;
};

inline rw::ComPtr<RecordingObserver> MakeObserver() { return rw::ComObject<RecordingObserver>::Create(); }

struct IThing : IUnknown {
  static constexpr IID kIid{0x5E1D0A01, 0x1111, 0x4B00, {0x90, 0, 0, 0, 0, 0, 0, 0x01}};
  virtual int Value() = 0;

 protected:
  ~IThing() = default;
};

// A plain component with a class id, counting its live instances. Tag tells apart classes that
// share a class id.
template <KEPId Id, int Tag = 0>
class BasicThing : public rw::ComObjectRootEx<rw::MultiThreadModel>, public IThing {
 public:
  static constexpr KEPId kClassId = Id;
  static int Live() { return sLive.load(); }
  int Value() override { return static_cast<int>(Id & 0xFFFF); }

 protected:
  BasicThing() { ++sLive; }
  ~BasicThing() { --sLive; }
  static auto InterfaceMap() { return rw::InterfaceMapOf<BasicThing, IThing>(); }

 private:
  static inline std::atomic<int> sLive{0};
};

}  // namespace rwtest
