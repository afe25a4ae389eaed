// Stand-ins for the framework parts that are built elsewhere (dynamic ids, unique ids) until they
// land: their interfaces and do-nothing parts the framework can own.
#pragma once

#include <cstdint>

#include "platform/Com.h"

struct IDynamicIdFactory : IUnknown {
  // {105C3D9B-2C51-4E1F-850B-70773A20CC7E}
  static constexpr IID kIid{0x105C3D9B, 0x2C51, 0x4E1F, {0x85, 0x0B, 0x70, 0x77, 0x3A, 0x20, 0xCC, 0x7E}};

 protected:
  ~IDynamicIdFactory() = default;
};

struct IUniqueIdAllocator : IUnknown {
  // {18A569F9-0786-49C1-A9A1-A48226A5E3F8}
  static constexpr IID kIid{0x18A569F9, 0x0786, 0x49C1, {0xA9, 0xA1, 0xA4, 0x82, 0x26, 0xA5, 0xE3, 0xF8}};

 protected:
  ~IUniqueIdAllocator() = default;
};

namespace KEPCore {

template <class I>
class PendingPart final : public I {
 public:
  explicit PendingPart(IUnknown* owner) : mOwner(owner) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return mOwner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return mOwner->AddRef(); }
  ULONG Release() override { return mOwner->Release(); }

 private:
  IUnknown* mOwner;
};
using DynamicIdFactoryImpl = PendingPart<IDynamicIdFactory>;
using UniqueIdAllocator = PendingPart<IUniqueIdAllocator>;

}  // namespace KEPCore
