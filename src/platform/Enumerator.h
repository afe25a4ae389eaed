// One enumerator template for COM-style IEnumXxx interfaces (Next, Skip, Reset, Clone) over a
// copy of the items taken when it is made. Clones share that copy and start at the clone's
// position; each moves on its own. An enumerator may also keep an owner object referenced for as
// long as it or any of its clones lives (for items that belong to another object).
//
//   struct IEnumThings : IUnknown {
//     static constexpr IID kIid{...};
//     virtual HRESULT Next(ULONG count, IThing** items, ULONG* fetched) = 0;
//     virtual HRESULT Skip(ULONG count) = 0;
//     virtual HRESULT Reset() = 0;
//     virtual HRESULT Clone(IEnumThings** out) = 0;
//   };
//   rw::ComPtr<IEnumThings> e = rw::ComEnum<IEnumThings, IThing*>::Create(things);
#pragma once

#include <memory>
#include <new>
#include <span>
#include <vector>

#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace rw {

// How an enumerator keeps and hands out items of type Item: plain values are copied.
template <class Item>
struct EnumCopyPolicy {
  using Stored = Item;
  static Stored Keep(const Item& item) { return item; }
  static void Give(const Stored& stored, Item* out) { *out = stored; }
};

// Interface pointers are kept with a reference and handed out AddRef'd (null stays null).
template <class I>
struct EnumCopyPolicy<I*> {
  using Stored = ComPtr<I>;
  static Stored Keep(I* item) { return Stored(item); }
  static void Give(const Stored& stored, I** out) {
    *out = stored.get();
    if (*out != nullptr) (*out)->AddRef();
  }
};

template <class Base, class Item, class Policy = EnumCopyPolicy<Item>, class Model = SingleThreadModel>
class ComEnum : public ComObjectRootEx<Model>, public Base {
  using Items = std::vector<typename Policy::Stored>;

 public:
  // A new enumerator over a copy of `items`, positioned at the first. Throws std::bad_alloc.
  static AlreadyAddRefed<Base> Create(std::span<const Item> items) { return Create(items, nullptr); }

  // The same, keeping `owner` (may be null) referenced while the enumerator or a clone lives.
  static AlreadyAddRefed<Base> Create(std::span<const Item> items, IUnknown* owner) {
    auto copy = std::make_shared<Items>();
    copy->reserve(items.size());
    for (const Item& item : items) copy->push_back(Policy::Keep(item));
    return ComObject<ComEnum>::Create(std::move(copy), 0, ComPtr<IUnknown>(owner));
  }

  // Copies up to `count` items from the current position into `items` and moves past them;
  // `fetched` receives the number copied. S_OK when all `count` were copied (so also for 0),
  // S_FALSE when the end came first. E_POINTER for a null array, or a null `fetched` with a count
  // other than 1.
  HRESULT Next(ULONG count, Item* items, ULONG* fetched) override {
    if (items == nullptr || (count != 1 && fetched == nullptr)) return E_POINTER;
    const ULONG available = static_cast<ULONG>(mItems->size() - mPosition);
    const ULONG given = count < available ? count : available;
    for (ULONG i = 0; i < given; ++i) Policy::Give((*mItems)[mPosition + i], &items[i]);
    mPosition += given;
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

  // Moves past up to `count` items; S_FALSE when the end came first (the position is then the end).
  HRESULT Skip(ULONG count) override {
    const std::size_t available = mItems->size() - mPosition;
    if (count > available) {
      mPosition = mItems->size();
      return S_FALSE;
    }
    mPosition += count;
    return S_OK;
  }

  HRESULT Reset() override {
    mPosition = 0;
    return S_OK;
  }

  // A new enumerator over the same items at the same position. E_POINTER for a null `out`,
  // E_OUTOFMEMORY when it cannot be made.
  HRESULT Clone(Base** out) override {
    return CreateComObjectInto<ComEnum>(out, mItems, mPosition, mOwner);
  }

 protected:
  ComEnum(std::shared_ptr<const Items> items, std::size_t position, ComPtr<IUnknown> owner)
      : mItems(std::move(items)), mPosition(position), mOwner(std::move(owner)) {}
  ~ComEnum() = default;

  static auto InterfaceMap() { return InterfaceMapOf<ComEnum, Base>(); }

 private:
  std::shared_ptr<const Items> mItems;
  std::size_t mPosition;
  ComPtr<IUnknown> mOwner;
};

}  // namespace rw
