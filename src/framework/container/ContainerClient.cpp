// The index observer part of the client wrappers.
#include "framework/container/ContainerClient.h"

#include "framework/container/ContainerImpl.h"
#include "kep/framework/Framework.h"
#include "kep/framework/ObjectFactory.h"

namespace KEP {

// Registering here and unregistering in the destructor keep the container's observer list from
// holding a pointer to a destroyed wrapper, since the wrapper keeps no reference count of its own.
IndexBase::IndexBase(KEPCore::IIndex* container) : mContainer(container) {
  if (mContainer) mContainer->AddObserver(this);
}

namespace {

// Asks the factory for the new container's IContainer face and converts it to IIndex; without a
// factory, or when creation fails, the result is null and the wrapper works with no container.
rw::ComPtr<KEPCore::IIndex> NewMasterContainer() {
  rw::ComPtr<KEPCore::IContainer> container;
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  if (factory != nullptr) {
    factory->CreateInstance(nullptr, KEPCore::COMMasterIndex::kClassId, KEPCore::IContainer::kIid,
                            rw::GetterAddRefs(container));
  }
  return rw::ComPtr<KEPCore::IIndex>(container);
}

}  // namespace

IndexBase::IndexBase() : mContainer(NewMasterContainer()) {
  if (mContainer) mContainer->AddObserver(this);
}

IndexBase::~IndexBase() {
  if (mContainer) mContainer->RemoveObserver(this);
}

HRESULT IndexBase::QueryInterface(REFIID, void** ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return E_NOTIMPL;
}

ULONG IndexBase::AddRef() { return static_cast<ULONG>(E_NOTIMPL); }

ULONG IndexBase::Release() { return static_cast<ULONG>(E_NOTIMPL); }

// Only the position reaches the callback; the container and object arguments are dropped, and S_OK
// is answered whether or not a callback is set.
HRESULT IndexBase::OnInserted(KEPCore::IIndex*, int position, IUnknown*) {
  if (onInserted) onInserted(position);
  return S_OK;
}

HRESULT IndexBase::OnRemoved(KEPCore::IIndex*, int position, IUnknown*) {
  if (onRemoved) onRemoved(position);
  return S_OK;
}

HRESULT IndexBase::OnReset(KEPCore::IIndex*) {
  if (onReset) onReset();
  return S_OK;
}

HRESULT IndexBase::OnChanged(KEPCore::IIndex*, int position, int) {
  if (onChanged) onChanged(position);
  return S_OK;
}

int IndexBase::Count() const {
  int count = 0;
  if (mContainer) mContainer->GetCount(&count);
  return count;
}

}  // namespace KEP
