// KEP::StringRep: the shared, reference-counted block behind KEP::String. One allocation holds
// the header and the UTF-16 units, which start right after the header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kep/string/IOVAString.h"

namespace KEP {

class StringRep final : public IOVAString {
 public:
  // Smallest capacity of any rep, in units.
  static constexpr std::uint32_t kMinCapacity = 32;
  // Largest capacity a rep may have (units); larger requests throw std::length_error.
  static constexpr std::uint32_t kMaxCapacity = 0x3FFFFFFF;

  // A new empty rep with capacity max(32, units) and one reference. Throws std::bad_alloc or
  // std::length_error.
  static StringRep* Create(std::size_t units);
  // A new rep holding `length` units copied from `text` plus a terminator, capacity
  // max(32, length + 1, capacity), one reference.
  static StringRep* Create(const WCHAR* text, std::size_t length, std::size_t capacity = 0);
  // The process-wide empty rep, created on first use and never freed. No reference is added.
  static StringRep* Empty();

  // The rep whose units start at `chars`.
  static StringRep* FromChars(const WCHAR* chars) {
    return reinterpret_cast<StringRep*>(reinterpret_cast<std::uintptr_t>(chars) - sizeof(StringRep));
  }
  // Units of `text` before its first NUL, looking at no more than `limit` units.
  static std::size_t BoundedLength(const WCHAR* text, std::size_t limit);
  // The native rep behind an interface pointer, or null for any other implementation.
  static StringRep* FromInterface(IOVAString* p);

  WCHAR* Data() { return reinterpret_cast<WCHAR*>(this + 1); }
  const WCHAR* Data() const { return reinterpret_cast<const WCHAR*>(this + 1); }
  std::uint32_t Capacity() const { return mCapacity; }
  // Units in use including the terminator.
  std::uint32_t Count() const { return mCount; }
  // Sets the count and writes the terminator at count - 1.
  void SetCount(std::uint32_t count);
  std::int32_t RefCount() const { return mRefCount.load(std::memory_order_acquire); }
  // True when the rep must not be changed in place: more than one reference, or the empty rep.
  bool IsSharedRep() const;

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IOVAString
  HRESULT SetFromBSTR(BSTR text) override;
  HRESULT CopyToBSTR(BSTR* out) override;
  HRESULT IsEmpty(VARIANT_BOOL* out) override;
  HRESULT GetLength(ULONG* out) override;
  HRESULT IsEqual(IOVAString* other, VARIANT_BOOL* out) override;
  HRESULT IsShared(VARIANT_BOOL* out) override;
  int GetKind() override;
  HRESULT CopyTo(ULONG bytes, void* destination) override;
  HRESULT GetInfo(ULONG* length, int* kind) override;
  HRESULT GetCapacity(ULONG* out) override;
  HRESULT CreateEmpty(ULONG units, IOVAString** out) override;
  HRESULT Reserved() override;
  HRESULT ToVariant(VARIANT* out) override;
  ULONG Length() override;
  void Destroy() override;
  const WCHAR* Chars() override;
  const char* NarrowChars() override;

 private:
  explicit StringRep(std::uint32_t capacity) : mCapacity(capacity) {}
  ~StringRep() = default;
  StringRep(const StringRep&) = delete;
  StringRep& operator=(const StringRep&) = delete;

  std::atomic<std::int32_t> mRefCount{1};
  std::uint32_t mCapacity;
  std::uint32_t mCount = 1;
};

static_assert(sizeof(StringRep) % alignof(WCHAR) == 0, "the units must start aligned after the header");

}  // namespace KEP
