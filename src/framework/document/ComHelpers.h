// Small helpers of the document layer for interface lookups and out-parameters.
#pragma once

#include <cstdint>
#include <new>

#include "platform/ComPtr.h"

namespace KEPCore::doc {

// The object's interface I, or null (also for a null object).
template <class I>
rw::ComPtr<I> As(IUnknown* object) {
  rw::ComPtr<I> result;
  if (object != nullptr) object->QueryInterface(I::kIid, rw::GetterAddRefs(result));
  return result;
}

// The flags an object reports through GetFlags; 0 for a null object.
template <class T>
std::uint32_t FlagsOf(T* object) {
  std::uint32_t flags = 0;
  if (object != nullptr) object->GetFlags(&flags);
  return flags;
}

// Writes `value` with one reference into `out`; S_OK, or E_POINTER for a null out.
template <class I>
HRESULT HandOut(I* value, I** out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  if (value != nullptr) value->AddRef();
  return S_OK;
}

// Writes what `make` hands over (an AlreadyAddRefed) into `out`; E_OUTOFMEMORY when it throws
// std::bad_alloc, E_POINTER for a null out.
template <class I, class Make>
HRESULT HandOutMade(I** out, Make make) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    *out = make().take();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace KEPCore::doc
