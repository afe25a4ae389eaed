// Small components shared by the platform object tests: two interfaces and a class that
// implements both, counting its live instances.
#pragma once

#include <atomic>

#include "platform/ComObject.h"

namespace rw::test {

struct IFoo : IUnknown {
  static constexpr IID kIid{0x6E3A1C01, 0x1111, 0x4A00, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
  virtual int Foo() = 0;

 protected:
  ~IFoo() = default;
};

struct IBar : IUnknown {
  static constexpr IID kIid{0x6E3A1C02, 0x2222, 0x4A00, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
  virtual int Bar() = 0;

 protected:
  ~IBar() = default;
};

// An interface nobody implements.
struct INone : IUnknown {
  static constexpr IID kIid{0x6E3A1C03, 0x3333, 0x4A00, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

 protected:
  ~INone() = default;
};

template <class Model>
class BasicWidget : public ComObjectRootEx<Model>, public IFoo, public IBar {
 public:
  // Instances alive now (shared widgets live on several threads).
  static int Live() { return sLive.load(); }

  int Foo() override { return mValue; }
  int Bar() override { return mValue * 2; }

 protected:
  explicit BasicWidget(int value = 7) : mValue(value) { ++sLive; }
  ~BasicWidget() { --sLive; }

  static auto InterfaceMap() { return InterfaceMapOf<BasicWidget, IFoo, IBar>(); }

 private:
  static inline std::atomic<int> sLive{0};
  int mValue;
};

using Widget = BasicWidget<SingleThreadModel>;
using SharedWidget = BasicWidget<MultiThreadModel>;

// The current count of an object, read without changing it.
inline ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace rw::test
