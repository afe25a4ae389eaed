// Client wrappers of containers: they watch a container as an index observer and turn its
// notifications into callbacks, and forward the common operations to the container.
#pragma once

#include <cstdint>
#include <functional>

#include "framework/container/ContainerInterfaces.h"
#include "platform/ComPtr.h"

namespace KEP {

// Watches a container for its whole life. It is not reference counted: its IUnknown operations
// answer E_NOTIMPL and the container's AddRef and Release on it have no effect; its owner
// controls its life. Empty callbacks are skipped.
class IndexBase : public KEPCore::IIndexObserver {
 public:
  // Keeps a reference to the container and registers with it (nothing for null).
  explicit IndexBase(KEPCore::IIndex* container);
  // Watches a new master container made through the object factory (class id 0x8000001D); no
  // container when the framework does not run.
  IndexBase();
  IndexBase(const IndexBase&) = delete;
  IndexBase& operator=(const IndexBase&) = delete;
  virtual ~IndexBase();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT OnInserted(KEPCore::IIndex* container, int position, IUnknown* object) override;
  HRESULT OnRemoved(KEPCore::IIndex* container, int position, IUnknown* object) override;
  HRESULT OnReset(KEPCore::IIndex* container) override;
  HRESULT OnChanged(KEPCore::IIndex* container, int position, int hint) override;

  KEPCore::IIndex* GetIndex() const { return mContainer.get(); }
  // The number of objects (0 without a container).
  int Count() const;
  HRESULT RemoveAt(std::uint32_t position) { return mContainer ? mContainer->RemoveAt(position) : E_POINTER; }

  std::function<void(int)> onInserted;
  std::function<void(int)> onRemoved;
  std::function<void()> onReset;
  std::function<void(int)> onChanged;

 private:
  rw::ComPtr<KEPCore::IIndex> mContainer;
};

// The objects of the container seen as interface T.
template <class T>
class Index : public IndexBase {
 public:
  using IndexBase::IndexBase;
  Index() = default;

  // The object at the position as T; null for a bad position or an object without T.
  rw::ComPtr<T> At(std::uint32_t position) const {
    rw::ComPtr<T> object;
    if (GetIndex() != nullptr) GetIndex()->GetAtAs(position, rw::IidOf<T>(), rw::GetterAddRefs(object));
    return object;
  }
  HRESULT Add(T* object) { return GetIndex() ? GetIndex()->Add(object) : E_POINTER; }
};

// Adds the ordered operations, through the container's IOrderedIndex (null when it has none).
template <class T>
class OrderedIndex : public Index<T> {
 public:
  explicit OrderedIndex(KEPCore::IIndex* container) : Index<T>(container) { FindOrdered(); }
  OrderedIndex() { FindOrdered(); }

  KEPCore::IOrderedIndex* GetOrderedIndex() const { return mOrdered.get(); }
  HRESULT InsertAt(std::uint32_t position, T* object) {
    return mOrdered ? mOrdered->InsertAt(position, object) : E_NOINTERFACE;
  }

 private:
  void FindOrdered() {
    if (this->GetIndex() != nullptr)
      mOrdered = rw::ComPtr<KEPCore::IIndex>(this->GetIndex()).As<KEPCore::IOrderedIndex>();
  }

  rw::ComPtr<KEPCore::IOrderedIndex> mOrdered;
};

template <class T>
class Container : public OrderedIndex<T> {
 public:
  using OrderedIndex<T>::OrderedIndex;
  Container() = default;
};

}  // namespace KEP
