// KEP::IOVAString: the interface through which texts cross component calls, and the small
// VARIANT record that its ToVariant operation fills.
#pragma once

#include <cstdint>

#include "platform/Bstr.h"
#include "platform/Com.h"

// The part of an automation VARIANT that the string interface uses: a type tag and a BSTR.
using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_BSTR = 8;

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  std::uint16_t wReserved1 = 0;
  std::uint16_t wReserved2 = 0;
  std::uint16_t wReserved3 = 0;
  union {
    BSTR bstrVal;
    std::int64_t llVal = 0;
  };
};

namespace KEP {

// {2D3B7EC5-BF24-11CF-97E6-00C0DF492697}
inline constexpr IID IID_IOVAString{
    0x2D3B7EC5, 0xBF24, 0x11CF, {0x97, 0xE6, 0x00, 0xC0, 0xDF, 0x49, 0x26, 0x97}};
// {40321543-D848-4269-8142-06684B608E49}: answered only by the runtime's own string reps.
inline constexpr IID IID_IOVAStringRep{
    0x40321543, 0xD848, 0x4269, {0x81, 0x42, 0x06, 0x68, 0x4B, 0x60, 0x8E, 0x49}};

// What GetKind and GetInfo report about an implementation's text.
inline constexpr int kStringKindUtf16 = 2;   // the text is UTF-16 and CopyTo can deliver it
inline constexpr int kStringKindNative = 3;  // the implementation is a KEP::StringRep

// A text held by a component. Boolean outputs are 16-bit values; lengths count UTF-16 units
// without the terminator unless stated. The operations are in their interface order.
struct IOVAString : IUnknown {
  // Replaces the text with the BSTR's units (up to its first NUL); E_FAIL when the text is shared
  // or does not fit. A null BSTR empties the text.
  virtual HRESULT SetFromBSTR(BSTR text) = 0;
  // Frees the BSTR already in *out and stores a new one of Count() units (the terminator
  // included), or null for an empty text. E_FAIL for a null `out`.
  virtual HRESULT CopyToBSTR(BSTR* out) = 0;
  virtual HRESULT IsEmpty(VARIANT_BOOL* out) = 0;
  virtual HRESULT GetLength(ULONG* out) = 0;
  // -1 when `other` holds the same units (case-sensitive), else 0.
  virtual HRESULT IsEqual(IOVAString* other, VARIANT_BOOL* out) = 0;
  virtual HRESULT IsShared(VARIANT_BOOL* out) = 0;
  virtual int GetKind() = 0;
  // Copies the text with its terminator; E_FAIL when `bytes` is too small for it.
  virtual HRESULT CopyTo(ULONG bytes, void* destination) = 0;
  virtual HRESULT GetInfo(ULONG* length, int* kind) = 0;
  // Units that fit without the terminator.
  virtual HRESULT GetCapacity(ULONG* out) = 0;
  // A new empty text with room for `units` units, one reference held by the caller.
  virtual HRESULT CreateEmpty(ULONG units, IOVAString** out) = 0;
  // A slot kept for layout; answers E_NOTIMPL.
  virtual HRESULT Reserved() = 0;
  // VT_BSTR with a BSTR of Count() units. The VARIANT's previous content is not freed.
  virtual HRESULT ToVariant(VARIANT* out) = 0;
  virtual ULONG Length() = 0;
  // Deletes the object; called by the final Release.
  virtual void Destroy() = 0;
  virtual const WCHAR* Chars() = 0;
  // An 8-bit view of the text, where an implementation keeps one; null otherwise.
  virtual const char* NarrowChars() = 0;

 protected:
  ~IOVAString() = default;
};

}  // namespace KEP
