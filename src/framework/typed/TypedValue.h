// Typed values: a 32-bit header (type code in bits 0-15, bit 31 set when empty) and a payload
// whose size, copying, release, stream form and text come from the handler of the type code.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/stream/BinStreamInterfaces.h"
#include "framework/typed/TypeHandler.h"
#include "kep/string/KEPString.h"

namespace KEP {

class TypedValue {
 public:
  static constexpr std::uint32_t kEmptyBit = 0x80000000u;

  // No value (code 0).
  TypedValue() = default;
  // A value of `code` whose payload is copied from `source` by the code's handler (taking a
  // reference for pointer payloads). A null source gives Empty(code). A code outside 0-11 is
  // reported and gives no value.
  TypedValue(std::uint16_t code, const void* source);
  // An empty value of `code`: bit 31 set, a zeroed payload (null for pointer payloads).
  static TypedValue Empty(std::uint16_t code);
  static TypedValue FromUnsigned(std::uint32_t value) { return TypedValue(1, &value); }
  static TypedValue FromSigned(std::int32_t value) { return TypedValue(2, &value); }
  static TypedValue FromDouble(double value) { return TypedValue(3, &value); }
  static TypedValue FromKEPId(KEPId value) { return TypedValue(4, &value); }
  static TypedValue FromDynamicId(std::uint16_t value) { return TypedValue(5, &value); }
  // The object and the string interface are AddRef'd.
  static TypedValue FromObject(IPersistObject* object);
  static TypedValue FromString(const String& text);
  static TypedValue FromRect(const RECT& rect) { return TypedValue(8, &rect); }
  static TypedValue FromSize(const SIZE& size) { return TypedValue(9, &size); }
  static TypedValue FromBlob(const void* bytes, std::uint32_t length);
  static TypedValue FromInterface(IUnknown* object);

  TypedValue(const TypedValue& other);
  TypedValue& operator=(const TypedValue& other);
  TypedValue(TypedValue&& other) noexcept;
  TypedValue& operator=(TypedValue&& other) noexcept;
  // Releases the payload (Clear).
  ~TypedValue();

  std::uint32_t Header() const { return mHeader; }
  std::uint16_t TypeCode() const { return static_cast<std::uint16_t>(mHeader & 0xFFFFu); }
  bool IsEmpty() const { return (mHeader & kEmptyBit) != 0; }
  // Write the low 16 bits of the header with a code, or with 0; the payload is not touched.
  void SetType(std::uint16_t code) { mHeader = (mHeader & 0xFFFF0000u) | code; }
  void ClearType() { SetType(0); }
  // Releases the payload (unless the value is empty) and leaves no value (code 0).
  void Clear();

  const std::uint8_t* Payload() const { return mPayload.data(); }
  std::uint32_t PayloadSize() const { return static_cast<std::uint32_t>(mPayload.size()); }

  // The payload read at that width (fewer bytes when the payload is smaller), or 0 when empty.
  std::uint32_t AsUnsigned() const;
  std::int32_t AsSigned() const;
  std::uint16_t As16() const;
  std::uint64_t As64() const;
  double AsDouble() const;
  // The string of a code-7 value; the empty string when empty or of another code.
  String AsString() const;

  // Version word 1, the type code as a 32-bit word, then the payload as its handler writes it.
  // No value (code 0), or a code without its payload (SetType on a value that had none), has no
  // form that reads back: E_FAIL, and nothing is written.
  HRESULT Save(IBinOutStream& out) const;
  // Reads the form Save writes. A type code outside 1-11 fails with E_FAIL and leaves no value; a
  // payload that fails to read leaves an empty value of its code (null pointers). A code-11 value
  // reads no payload and is null.
  HRESULT Load(IBinInStream& in);
  // The handler's text of the payload; nothing for code 0.
  void Print(std::ostream& out) const;

 private:
  std::uint32_t mHeader = 0;
  PayloadBytes mPayload;
};

// Compare two values: codes must match; numbers, ids and strings compare their payloads (an empty
// value counts as zero or the empty string, a NaN is never equal, strings ignore case); every
// other code is never equal.
bool TypedValueEquals(const TypedValue& a, const TypedValue& b);
inline bool operator==(const TypedValue& a, const TypedValue& b) { return TypedValueEquals(a, b); }
inline bool operator!=(const TypedValue& a, const TypedValue& b) { return !TypedValueEquals(a, b); }

// The handler's Copy of a payload for `code`; nothing (0) for code 0.
std::uint32_t CopyPayload(std::uint16_t code, std::uint8_t* destination, const std::uint8_t* source);
// The handler's Release of a payload for `code`; nothing for code 0.
void ReleasePayload(std::uint16_t code, std::uint8_t* payload);
// The handler's Print of a payload for `code`; nothing for code 0.
void PrintPayload(std::ostream& out, std::uint16_t code, const std::uint8_t* payload);

}  // namespace KEP
