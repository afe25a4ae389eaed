// Typed values.
#include "framework/typed/TypedValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/Assert.h"

namespace KEP {

namespace {

template <class T>
T ReadPrefix(const PayloadBytes& payload) {
  T value{};
  std::memcpy(&value, payload.data(), std::min(sizeof value, payload.size()));
  return value;
}

}  // namespace

std::uint32_t CopyPayload(std::uint16_t code, std::uint8_t* destination, const std::uint8_t* source) {
  const TypeHandler* handler = TypeHandlerTable::Get(code);
  return handler != nullptr ? handler->Copy(destination, source) : 0;
}

void ReleasePayload(std::uint16_t code, std::uint8_t* payload) {
  const TypeHandler* handler = TypeHandlerTable::Get(code);
  if (handler != nullptr) handler->Release(payload);
}

void PrintPayload(std::ostream& out, std::uint16_t code, const std::uint8_t* payload) {
  const TypeHandler* handler = TypeHandlerTable::Get(code);
  if (handler != nullptr) handler->Print(out, payload);
}

// A code past kLastTypeCode only trips the assert and returns, so the value stays as the default:
// header 0 and no payload.
TypedValue::TypedValue(std::uint16_t code, const void* source) {
  if (!RW_ASSERT(code <= TypeHandlerTable::kLastTypeCode)) return;
  // No source means no value: the empty value of the code, whose zeroed payload is complete, so
  // that the value copies, saves and reads back like any other.
  if (source == nullptr) {
    // Code 0 is left as the default no-value rather than made Empty(0), so its header stays 0
    // without the empty bit.
    if (code != 0) *this = Empty(code);
    return;
  }
  // The code is set before the handler lookup, so a code with no handler keeps its code but has no
  // payload, which Save then refuses.
  mHeader = code;
  const TypeHandler* handler = TypeHandlerTable::Get(code);
  if (handler == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  // The handler reads the size from the source itself. For FromBlob's layout with length 3, that
  // is a 7-byte buffer. Copy then fills the payload.
  mPayload.resize(handler->GetSize(bytes));
  handler->Copy(mPayload.data(), bytes);
}

TypedValue TypedValue::Empty(std::uint16_t code) {
  TypedValue value;
  if (!RW_ASSERT(code <= TypeHandlerTable::kLastTypeCode)) return value;
  value.mHeader = kEmptyBit | code;
  // The smallest payload of the code: a blob of length 0, a null pointer, zeroed numbers.
  const TypeHandler* handler = TypeHandlerTable::Get(code);
  // GetSize is given 16 zero bytes to read from, so sizes taken from the source come out at their
  // minimum. The payload is filled with zeros, not copied, so no reference is taken.
  const std::uint8_t zeros[16] = {};
  if (handler != nullptr) value.mPayload.assign(handler->GetSize(zeros), 0);
  return value;
}

TypedValue TypedValue::FromObject(IPersistObject* object) {
  IUnknown* pointer = object;
  // Pointer codes take the address of an IUnknown* as their source. The object is cast up to
  // IUnknown* before it is stored.
  return TypedValue(6, &pointer);
}

TypedValue TypedValue::FromString(const String& text) {
  IOVAString* itf = text.GetInterface();
  IUnknown* pointer = itf;
  TypedValue value(7, &pointer);
  // GetInterface hands out one reference of its own. The constructor's Copy takes the value's
  // reference, so this one is dropped.
  itf->Release();
  return value;
}

TypedValue TypedValue::FromBlob(const void* bytes, std::uint32_t length) {
  // The layout is a 4-byte length followed by the bytes. The length-0 memcpy is skipped, so bytes
  // may be null when length is 0.
  PayloadBytes payload(4 + std::size_t{length});
  std::memcpy(payload.data(), &length, 4);
  if (length > 0) std::memcpy(payload.data() + 4, bytes, length);
  return TypedValue(10, payload.data());
}

TypedValue TypedValue::FromInterface(IUnknown* object) { return TypedValue(11, &object); }

TypedValue::TypedValue(const TypedValue& other) : mHeader(other.mHeader) {
  // Empty values hold zeroed payloads, so their raw bytes are copied without the handler and no
  // reference is taken.
  if (other.IsEmpty() || other.mPayload.empty()) {
    mPayload = other.mPayload;
    return;
  }
  mPayload.resize(other.mPayload.size());
  CopyPayload(other.TypeCode(), mPayload.data(), other.mPayload.data());
}

TypedValue& TypedValue::operator=(const TypedValue& other) {
  if (this != &other) {
    // The copy is made first and then moved in, so this value's old payload is released only once
    // the copy exists.
    TypedValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TypedValue::TypedValue(TypedValue&& other) noexcept
    : mHeader(std::exchange(other.mHeader, 0)), mPayload(std::move(other.mPayload)) {
  // The moved-from value is left with header 0 and no bytes, so its destructor's Clear releases
  // nothing twice.
  other.mPayload.clear();
}

TypedValue& TypedValue::operator=(TypedValue&& other) noexcept {
  if (this != &other) {
    // This value's own references are released before it takes over the other's payload.
    Clear();
    mHeader = std::exchange(other.mHeader, 0);
    mPayload = std::move(other.mPayload);
    other.mPayload.clear();
  }
  return *this;
}

TypedValue::~TypedValue() { Clear(); }

void TypedValue::Clear() {
  // An empty value's payload is zeros or null pointers, so there is nothing to release.
  if (!IsEmpty() && !mPayload.empty()) ReleasePayload(TypeCode(), mPayload.data());
  mHeader = 0;
  mPayload.clear();
}

// Any code is read as raw prefix bytes. For example, AsUnsigned on a code-3 value gives the
// leading bytes of the double.
std::uint32_t TypedValue::AsUnsigned() const { return IsEmpty() ? 0 : ReadPrefix<std::uint32_t>(mPayload); }
std::int32_t TypedValue::AsSigned() const { return IsEmpty() ? 0 : ReadPrefix<std::int32_t>(mPayload); }
std::uint16_t TypedValue::As16() const { return IsEmpty() ? 0 : ReadPrefix<std::uint16_t>(mPayload); }
std::uint64_t TypedValue::As64() const { return IsEmpty() ? 0 : ReadPrefix<std::uint64_t>(mPayload); }
double TypedValue::AsDouble() const { return IsEmpty() ? 0.0 : ReadPrefix<double>(mPayload); }

String TypedValue::AsString() const {
  // The payload must be at least one pointer wide before it is read as the interface pointer.
  if (IsEmpty() || TypeCode() != 7 || mPayload.size() < sizeof(IUnknown*)) return String();
  return String(static_cast<IOVAString*>(InterfacePtr::PointerOf(mPayload.data())));
}

HRESULT TypedValue::Save(IBinOutStream& out) const {
  // A form that Load refuses is not written: no value (code 0, which has no payload form) and a
  // payload that is missing (a code set on a value without one).
  const TypeHandler* handler = TypeHandlerTable::Get(TypeCode());
  if (handler == nullptr || mPayload.empty()) return E_FAIL;
  out.WriteShort(1);
  out.WriteLong(TypeCode());
  return handler->Save(mPayload.data(), out);
}

HRESULT TypedValue::Load(IBinInStream& in) {
  // Clearing first means any early return leaves no value.
  Clear();
  std::int16_t version = 0;
  std::int32_t code = 0;
  in.ReadShort(&version);  // not looked at
  if (FAILED(in.ReadLong(&code))) return E_FAIL;
  // Codes 0 and anything past kLastTypeCode, such as 12 if the last code is 11, fail before a
  // handler is looked up.
  if (code < 1 || code > TypeHandlerTable::kLastTypeCode) return E_FAIL;
  const auto typeCode = static_cast<std::uint16_t>(code);
  PayloadBytes payload;
  const HRESULT hr = TypeHandlerTable::Get(typeCode)->Load(in, payload);
  if (FAILED(hr)) {
    *this = Empty(typeCode);
    return hr;
  }
  mHeader = typeCode;
  mPayload = std::move(payload);
  return S_OK;
}

void TypedValue::Print(std::ostream& out) const {
  if (TypeCode() == 0 || mPayload.empty()) return;
  PrintPayload(out, TypeCode(), mPayload.data());
}

bool TypedValueEquals(const TypedValue& a, const TypedValue& b) {
  // TypeCode masks off the empty bit, so an empty value and a filled one of the same code are
  // compared, with the empty one reading as 0.
  if (a.TypeCode() != b.TypeCode()) return false;
  switch (a.TypeCode()) {
    case 1:
    case 2:
    case 4:
      return a.AsUnsigned() == b.AsUnsigned();
    case 3:
      return a.AsDouble() == b.AsDouble();
    case 5:
      return a.As16() == b.As16();
    case 7:
      return a.AsString() == b.AsString();
    // Code 0 and every code with a structured payload, such as a rect, are never equal, not even
    // to themselves.
    default:
      return false;
  }
}

}  // namespace KEP
