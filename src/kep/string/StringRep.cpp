// The string rep: allocation, reference counting and the string interface it implements.
#include "kep/string/StringRep.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/Assert.h"

namespace KEP {

StringRep* StringRep::Create(std::size_t units) {
  // The check comes before the narrowing to 32 bits, so an oversized size_t request cannot wrap
  // into a small capacity.
  if (units > kMaxCapacity) throw std::length_error("KEP::String: text too long");
  const auto capacity = static_cast<std::uint32_t>(std::max<std::size_t>(kMinCapacity, units));
  // One block holds the header and the units; the units start right after the header, as Data
  // assumes.
  void* block = ::operator new (sizeof(StringRep) + std::size_t{capacity} * sizeof(WCHAR));
  // Placement new builds the header with one reference and count 1 inside the raw block. Destroy
  // undoes both steps.
  auto* rep = new (block) StringRep(capacity);
  // Only the terminator of the empty text is written; the rest of the units stay uninitialised.
  rep->Data()[0] = 0;
  return rep;
}

StringRep* StringRep::Create(const WCHAR* text, std::size_t length, std::size_t capacity) {
  // The check keeps length + 1 within the limit that the inner Create enforces.
  if (length >= kMaxCapacity) throw std::length_error("KEP::String: text too long");
  StringRep* rep = Create(std::max(length + 1, capacity));
  // The text pointer is read only when length is above 0, so it may be null for an empty copy.
  if (length > 0) std::memcpy(rep->Data(), text, length * sizeof(WCHAR));
  rep->SetCount(static_cast<std::uint32_t>(length + 1));
  return rep;
}

StringRep* StringRep::Empty() {
  // The holder's own reference keeps the count above zero for the life of the process.
  static StringRep* const empty = Create(kMinCapacity);
  return empty;
}

std::size_t StringRep::BoundedLength(const WCHAR* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

StringRep* StringRep::FromInterface(IOVAString* p) {
  if (p == nullptr || p->GetKind() != kStringKindNative) return nullptr;
  // The kind is only a claim; the type check makes sure the object really is a rep.
  return dynamic_cast<StringRep*>(p);
}

void StringRep::SetCount(std::uint32_t count) {
  // An out-of-range count is reported and replaced by 1. That leaves an empty text instead of a
  // write outside the block.
  if (!RW_ASSERT(count >= 1 && count <= mCapacity)) count = 1;
  mCount = count;
  Data()[count - 1] = 0;
}

// The empty rep counts as shared even with one reference, so no handle ever writes into it.
bool StringRep::IsSharedRep() const { return this == Empty() || RefCount() > 1; }

HRESULT StringRep::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // All three interface ids are answered with the same pointer, plus one added reference for the
  // caller.
  if (riid != IID_IUnknown && riid != IID_IOVAString && riid != IID_IOVAStringRep) return E_NOINTERFACE;
  *ppv = static_cast<IOVAString*>(this);
  AddRef();
  return S_OK;
}

ULONG StringRep::AddRef() {
  RW_ASSERT_MSG(RefCount() != -1, "m_dwRef != -1L");
  // Relaxed ordering is enough for an increment, because the caller already holds a reference that
  // keeps the rep alive.
  return static_cast<ULONG>(mRefCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG StringRep::Release() {
  // acq_rel ordering makes earlier writes to the rep visible to whichever thread sees the count
  // reach zero and destroys it.
  const std::int32_t count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    // Only a reference-count fault can bring the empty rep this low; keep it alive regardless.
    if (!RW_ASSERT(this != Empty())) {
      mRefCount.store(1, std::memory_order_release);
      return 1;
    }
    Destroy();
  }
  return static_cast<ULONG>(count);
}

HRESULT StringRep::SetFromBSTR(BSTR text) {
  // The call is refused on a shared rep so other holders never see the text change.
  if (IsSharedRep()) return E_FAIL;
  // The units up to the first NUL: a rep never holds a NUL inside its text.
  const std::size_t length = text == nullptr ? 0 : BoundedLength(text, SysStringLen(text));
  // The units plus terminator must fit the existing capacity, because this call never reallocates.
  if (length >= mCapacity) return E_FAIL;
  if (length > 0) std::memcpy(Data(), text, length * sizeof(WCHAR));
  SetCount(static_cast<std::uint32_t>(length + 1));
  return S_OK;
}

HRESULT StringRep::CopyToBSTR(BSTR* out) {
  if (out == nullptr) return E_FAIL;
  SysFreeString(*out);
  *out = nullptr;
  // Any BSTR the caller passed in has been freed, and an empty text yields null.
  if (mCount < 2) return S_OK;
  *out = SysAllocStringLen(Data(), mCount);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringRep::IsEmpty(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = mCount < 2 ? 1 : 0;
  return S_OK;
}

HRESULT StringRep::GetLength(ULONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = mCount - 1;
  return S_OK;
}

HRESULT StringRep::IsEqual(IOVAString* other, VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  // The same object is equal to itself without a type check.
  if (other == static_cast<IOVAString*>(this)) {
    *out = -1;
    return S_OK;
  }
  const StringRep* rep = FromInterface(other);
  // A foreign implementation is reported and answered as not equal.
  if (!RW_ASSERT_MSG(rep != nullptr, "0")) return S_OK;
  // Counts and units are compared exactly, terminator included, so case matters here.
  if (rep->mCount == mCount && std::memcmp(rep->Data(), Data(), mCount * sizeof(WCHAR)) == 0) *out = -1;
  return S_OK;
}

HRESULT StringRep::IsShared(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = RefCount() > 1 ? 1 : 0;
  return S_OK;
}

int StringRep::GetKind() { return kStringKindNative; }

HRESULT StringRep::CopyTo(ULONG bytes, void* destination) {
  if (destination == nullptr) return E_POINTER;
  const std::size_t needed = std::size_t{mCount} * sizeof(WCHAR);
  // The destination must also hold the terminator: count 6 needs 12 bytes.
  if (bytes < needed) return E_FAIL;
  std::memcpy(destination, Data(), needed);
  return S_OK;
}

HRESULT StringRep::GetInfo(ULONG* length, int* kind) {
  if (length == nullptr || kind == nullptr) return E_POINTER;
  *length = mCount - 1;
  *kind = kStringKindUtf16;
  return S_OK;
}

HRESULT StringRep::GetCapacity(ULONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = mCapacity - 1;
  return S_OK;
}

HRESULT StringRep::CreateEmpty(ULONG units, IOVAString** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Allocation errors become E_OUTOFMEMORY instead of escaping across the interface. The new rep
  // passes its one reference to the caller.
  try {
    *out = Create(std::size_t{units} + 1);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT StringRep::Reserved() { return E_NOTIMPL; }

HRESULT StringRep::ToVariant(VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  BSTR text = SysAllocStringLen(Data(), mCount);
  if (text == nullptr) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

ULONG StringRep::Length() { return mCount - 1; }

void StringRep::Destroy() {
  // The destructor runs explicitly because the object was built with placement new in a raw block,
  // which operator delete then frees.
  this->~StringRep();
  ::operator delete(static_cast<void*>(this));
}

const WCHAR* StringRep::Chars() { return Data(); }

const char* StringRep::NarrowChars() { return nullptr; }

}  // namespace KEP
