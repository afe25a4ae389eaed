// The reference counting, interface lookup and IAction operations of the action base.
#include "kep/actions/Action.h"

#include "platform/Assert.h"

namespace KEP {

Action::Action(const String& name) : mName(name) {
  // A receiver of the created event may AddRef and Release the action: the count is held above
  // 0 meanwhile, so that this does not destroy it.
  ++mRefCount;
  PostCreated();
  --mRefCount;
}

Action::~Action() = default;

HRESULT Action::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IAction::kIid) return E_NOINTERFACE;
  *ppv = static_cast<IAction*>(this);
  AddRef();
  return S_OK;
}

ULONG Action::AddRef() { return static_cast<ULONG>(++mRefCount); }

ULONG Action::Release() {
  if (!RW_ASSERT_MSG(mRefCount > 0, "Release of an action whose reference count is already 0")) return 0;
  const std::int32_t count = --mRefCount;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT Action::Do(VARIANT_BOOL* modified) {
  const bool done = DoStep();
  if (modified != nullptr) *modified = -1;
  return done ? S_OK : S_FALSE;
}

HRESULT Action::Undo(VARIANT_BOOL* modified) {
  UndoStep();
  if (modified != nullptr) *modified = -1;
  return S_FALSE;
}

HRESULT Action::GetName(IOVAString** name) {
  if (name == nullptr) return E_POINTER;
  *name = mName.GetInterface();
  return S_OK;
}

HRESULT Action::GetFlags(std::uint32_t* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = 0;
  return S_OK;
}

HRESULT Action::GetDescription(IOVAString** description) {
  if (description == nullptr) return E_POINTER;
  *description = mDescription.GetInterface();
  return S_OK;
}

}  // namespace KEP
