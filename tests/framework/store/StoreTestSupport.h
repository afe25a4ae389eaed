// Helpers of the store and container tests: a small valued component, a comparer by value, an
// observer that logs index notifications and a check of the store and index invariants.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/store/Index.h"
#include "platform/ComObject.h"
#include "platform/CompilerWarnings.h"

namespace rw::test {

struct IValued : IUnknown {
  static constexpr IID kIid{0x5A0C11D2, 0x7E41, 0x4C3B, {0x91, 0x2E, 0x44, 0x10, 0x6B, 0xC8, 0x02, 0x11}};
  virtual int Value() = 0;

 protected:
  ~IValued() = default;
};

class Valued : public ComObjectRootEx<SingleThreadModel>, public IValued {
 public:
  int Value() override { return mValue; }
  static int Live() { return sLive; }

 protected:
  explicit Valued(int value) : mValue(value) { ++sLive; }
  ~Valued() { --sLive; }
  static auto InterfaceMap() { return InterfaceMapOf<Valued, IValued>(); }

 private:
  static inline int sLive = 0;
  int mValue;
};

inline ComPtr<IUnknown> MakeValued(int value) { return ComObject<Valued>::Create(value); }

inline int ValueOf(IUnknown* object) {
  if (object == nullptr) return -1;
  ComPtr<IValued> valued = ComPtr<IUnknown>(object).As<IValued>();
  return valued ? valued->Value() : -2;
}

// Orders by value; with `allEqual` every pair compares equal.
class ValueComparer : public ComObjectRootEx<SingleThreadModel>, public KEPCore::IObjectComparer {
 public:
  HRESULT Compare(IUnknown* a, IUnknown* b, int* result) override {
    *result = mAllEqual ? 0 : ValueOf(a) - ValueOf(b);
    return S_OK;
  }

 protected:
  explicit ValueComparer(bool allEqual = false) : mAllEqual(allEqual) {}
  ~ValueComparer() = default;
  static auto InterfaceMap() { return InterfaceMapOf<ValueComparer, KEPCore::IObjectComparer>(); }

 private:
  bool mAllEqual;
};

// Logs each notification as a short text: "begin", "end", "+<pos>" before and "+<pos>!" after
// an insert, "-<pos>" and "-<pos>!" for removals, "~<pos>" for changes, "=<pos>" for replaces.
class LogObserver : public KEPCore::IndexObserver {
 public:
  explicit LogObserver(std::vector<std::string>* log, std::string tag = "")
      : mLog(log), mTag(std::move(tag)) {}
  void OnBeginReset() override { Put("begin"); }
  void OnEndReset() override { Put("end"); }
  RW_BEGIN_IGNORE_GCC12_RESTRICT
  void OnBeforeInsert(std::uint32_t p, KEPCore::ObjectHandle, IUnknown*) override {
    Put("+" + std::to_string(p));
  }
  void OnAfterInsert(std::uint32_t p, KEPCore::ObjectHandle, IUnknown*) override {
    Put("+" + std::to_string(p) + "!");
  }
  void OnBeforeRemove(std::uint32_t p, KEPCore::ObjectHandle, IUnknown*) override {
    Put("-" + std::to_string(p));
  }
  void OnAfterRemove(std::uint32_t p, KEPCore::ObjectHandle, IUnknown*) override {
    Put("-" + std::to_string(p) + "!");
  }
  void OnChanged(std::uint32_t p, KEPCore::ObjectHandle, IUnknown*, int) override {
    Put("~" + std::to_string(p));
  }
  void OnReplaced(std::uint32_t p, KEPCore::ObjectHandle, IUnknown*, KEPCore::ObjectHandle,
                  IUnknown*) override {
    Put("=" + std::to_string(p));
  }
  RW_END_IGNORE_GCC12_RESTRICT

 private:
  void Put(const std::string& text) { mLog->push_back(mTag + text); }
  std::vector<std::string>* mLog;
  std::string mTag;
};

// The values shown by an index, in order.
inline std::vector<int> Values(const KEPCore::Index& index) {
  std::vector<int> values;
  for (IUnknown* object : index) values.push_back(ValueOf(object));
  return values;
}

// Every live handle of the store stands exactly once in the index, no other handle does, and the
// position map agrees with the order.
inline ::testing::AssertionResult IndexInvariantHolds(const KEPCore::Index& index) {
  const KEPCore::ObjectStore& store = index.Store();
  std::uint32_t live = 0;
  for (KEPCore::ObjectHandle h = 0; h < store.GetCount(); ++h) {
    if (!store.IsLive(h)) {
      if (index.PositionOf(h) != KEPCore::kNoPosition)
        return ::testing::AssertionFailure() << "free slot " << h << " has a position";
      continue;
    }
    ++live;
    const std::uint32_t p = index.PositionOf(h);
    if (p == KEPCore::kNoPosition)
      return ::testing::AssertionFailure() << "live handle " << h << " is missing";
    if (index.HandleAt(p) != h) return ::testing::AssertionFailure() << "map of handle " << h << " is stale";
  }
  if (index.Count() != live)
    return ::testing::AssertionFailure() << index.Count() << " positions for " << live << " live handles";
  for (std::uint32_t p = 0; p < index.Count(); ++p) {
    if (index.PositionOf(index.HandleAt(p)) != p)
      return ::testing::AssertionFailure() << "position " << p << " maps elsewhere";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rw::test
