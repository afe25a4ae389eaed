// Type handlers: for each type code of a typed value, how big its payload is, how to copy and
// release it, how to write it to a binary stream and read it back, and how to print it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "framework/stream/BinStreamInterfaces.h"

namespace KEP {

// The payload of a typed value: raw bytes, sized by the handler of its type code. Pointer
// payloads hold the pointer's bytes.
using PayloadBytes = std::vector<std::uint8_t>;

// A rectangle and a size, signed 32-bit fields, as typed-value payloads.
struct RECT {
  std::int32_t left, top, right, bottom;
};
struct SIZE {
  std::int32_t cx, cy;
};

class TypeHandler {
 public:
  virtual ~TypeHandler() = default;
  // Copies the payload at `source` to `destination` (which has GetSize(source) bytes, taking a
  // reference where the payload holds one); answers the number of bytes copied.
  virtual std::uint32_t Copy(std::uint8_t* destination, const std::uint8_t* source) const = 0;
  virtual std::uint32_t GetSize(const std::uint8_t* payload) const = 0;
  // Drops what the payload holds (a reference); the bytes stay.
  virtual void Release(std::uint8_t* payload) const = 0;
  // Writes the payload; the stream's answer.
  virtual HRESULT Save(const std::uint8_t* payload, IBinOutStream& out) const = 0;
  // Reads a payload into `payload`, sizing it. On failure the payload is left in a state
  // Release accepts (null pointers, zero bytes) and the failure is answered.
  virtual HRESULT Load(IBinInStream& in, PayloadBytes& payload) const = 0;
  virtual void Print(std::ostream& out, const std::uint8_t* payload) const = 0;
  virtual std::uint16_t GetTypeCode() const = 0;
};

// Payloads of plain bytes: copied byte for byte, nothing to release.
class NoCleanupDataType : public TypeHandler {
 public:
  std::uint32_t Copy(std::uint8_t* destination, const std::uint8_t* source) const override;
  void Release(std::uint8_t*) const override {}
  // Zeroes GetSize bytes.
  virtual void Clear(std::uint8_t* payload) const;
};

// Fixed-size payloads stored as their in-memory bytes.
class SimpleTypeBase : public NoCleanupDataType {
 public:
  explicit SimpleTypeBase(std::uint32_t size) : mSize(size) {}
  std::uint32_t GetSize(const std::uint8_t*) const override { return mSize; }
  HRESULT Save(const std::uint8_t* payload, IBinOutStream& out) const override;
  HRESULT Load(IBinInStream& in, PayloadBytes& payload) const override;
  // " {" then the bytes as decimal numbers separated by ", ", then "} ".
  void Print(std::ostream& out, const std::uint8_t* payload) const override;

 private:
  std::uint32_t mSize;
};

// Numbers: unsigned 32-bit (code 1), signed 32-bit (2), double (3); printed as numbers.
template <class T, std::uint16_t Code>
class SimpleType final : public SimpleTypeBase {
 public:
  SimpleType() : SimpleTypeBase(sizeof(T)) {}
  void Print(std::ostream& out, const std::uint8_t* payload) const override;
  std::uint16_t GetTypeCode() const override { return Code; }
};

// Structures printed as their bytes: rectangles (code 8) and sizes (9).
template <class T, std::uint16_t Code>
class SimpleStruct final : public SimpleTypeBase {
 public:
  SimpleStruct() : SimpleTypeBase(sizeof(T)) {}
  std::uint16_t GetTypeCode() const override { return Code; }
};

// KEPIds (code 4), streamed in the KEPId encoding.
class KEPIdType final : public NoCleanupDataType {
 public:
  std::uint32_t GetSize(const std::uint8_t*) const override { return 4; }
  HRESULT Save(const std::uint8_t* payload, IBinOutStream& out) const override;
  HRESULT Load(IBinInStream& in, PayloadBytes& payload) const override;
  void Print(std::ostream& out, const std::uint8_t* payload) const override;
  std::uint16_t GetTypeCode() const override { return 4; }
};

// 16-bit dynamic ids (code 5), streamed as a KEPId with the id in its high half.
class DynamicId final : public NoCleanupDataType {
 public:
  std::uint32_t GetSize(const std::uint8_t*) const override { return 2; }
  HRESULT Save(const std::uint8_t* payload, IBinOutStream& out) const override;
  HRESULT Load(IBinInStream& in, PayloadBytes& payload) const override;
  void Print(std::ostream& out, const std::uint8_t* payload) const override;
  std::uint16_t GetTypeCode() const override { return 5; }
};

// Blobs (code 10): a 32-bit length n and n bytes.
class BinaryBlobType final : public NoCleanupDataType {
 public:
  std::uint32_t GetSize(const std::uint8_t* payload) const override;
  HRESULT Save(const std::uint8_t* payload, IBinOutStream& out) const override;
  // Reads n and then n bytes; a length beyond the stream fails without allocating for it.
  HRESULT Load(IBinInStream& in, PayloadBytes& payload) const override;
  void Print(std::ostream& out, const std::uint8_t* payload) const override;
  std::uint16_t GetTypeCode() const override { return 10; }
};

// Interface pointers (code 11), one reference held; not streamed (Load leaves null).
class InterfacePtr : public TypeHandler {
 public:
  std::uint32_t Copy(std::uint8_t* destination, const std::uint8_t* source) const override;
  std::uint32_t GetSize(const std::uint8_t*) const override { return sizeof(IUnknown*); }
  void Release(std::uint8_t* payload) const override;
  HRESULT Save(const std::uint8_t*, IBinOutStream&) const override { return S_OK; }
  HRESULT Load(IBinInStream& in, PayloadBytes& payload) const override;
  void Print(std::ostream& out, const std::uint8_t* payload) const override;
  std::uint16_t GetTypeCode() const override { return 11; }

  static IUnknown* PointerOf(const std::uint8_t* payload);
  static void SetPointer(std::uint8_t* payload, IUnknown* pointer);
};

// Stored objects (code 6), streamed as object records.
class PersistObjPtr final : public InterfacePtr {
 public:
  HRESULT Save(const std::uint8_t* payload, IBinOutStream& out) const override;
  HRESULT Load(IBinInStream& in, PayloadBytes& payload) const override;
  std::uint16_t GetTypeCode() const override { return 6; }
};

// Strings (code 7) as IOVAString pointers, streamed as string records and printed as quoted UTF-8.
class IAutoOVAStringPtr final : public InterfacePtr {
 public:
  HRESULT Save(const std::uint8_t* payload, IBinOutStream& out) const override;
  HRESULT Load(IBinInStream& in, PayloadBytes& payload) const override;
  void Print(std::ostream& out, const std::uint8_t* payload) const override;
  std::uint16_t GetTypeCode() const override { return 7; }
};

// The one table of handlers, indexed by type code (0 has none).
class TypeHandlerTable {
 public:
  static constexpr std::uint16_t kLastTypeCode = 11;
  // The handler of a type code; null for 0 and for codes outside 0-11 (the latter reported).
  static const TypeHandler* Get(std::uint16_t code);
};

}  // namespace KEP
