// The type handlers and their table.
#include "framework/typed/TypeHandler.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "framework/stream/StreamString.h"
#include "kep/string/KEPString.h"
#include "platform/Assert.h"
#include "platform/ComPtr.h"

namespace KEP {

namespace {

// memcpy reads a T from bytes that need not be aligned for T, and it never treats the byte buffer
// as a T.
template <class T>
T ReadAs(const std::uint8_t* payload) {
  T value;
  std::memcpy(&value, payload, sizeof value);
  return value;
}

// The same unaligned-safe copy for writes. Only sizeof(T) bytes are touched.
template <class T>
void WriteAs(std::uint8_t* payload, T value) {
  std::memcpy(payload, &value, sizeof value);
}

// Numbers in the C locale, whatever the stream's locale says.
template <class T>
void PrintNumber(std::ostream& out, T value) {
  // 64 characters cover any integer, and any double in general format with 6 digits. For example,
  // 1234567.0 prints as "1.23457e+06".
  char text[64];
  std::to_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  } else {
    result = std::to_chars(text, text + sizeof text, value);
  }
  // Only the characters produced are written; to_chars adds no terminator.
  out.write(text, result.ptr - text);
}

void PrintBytes(std::ostream& out, const std::uint8_t* bytes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i > 0) out << ", ";
    // The byte is widened to unsigned so that it prints as a number and not as a character: bytes
    // {1, 255} print "1, 255".
    PrintNumber(out, static_cast<unsigned>(bytes[i]));
  }
}

}  // namespace

std::uint32_t NoCleanupDataType::Copy(std::uint8_t* destination, const std::uint8_t* source) const {
  // The size comes from the source because the destination holds nothing yet. For a blob, this is
  // its length prefix plus 4.
  const std::uint32_t size = GetSize(source);
  std::memcpy(destination, source, size);
  return size;
}

// The size is read from the payload itself, so a blob's prefix must be intact: a prefix of 3
// zeroes 7 bytes, the prefix included.
void NoCleanupDataType::Clear(std::uint8_t* payload) const { std::memset(payload, 0, GetSize(payload)); }

HRESULT SimpleTypeBase::Save(const std::uint8_t* payload, IBinOutStream& out) const {
  return out.WriteBytes(payload, mSize);
}

HRESULT SimpleTypeBase::Load(IBinInStream& in, PayloadBytes& payload) const {
  // The payload is sized and zeroed before the read, so a failed read still leaves mSize bytes.
  payload.assign(mSize, 0);
  return in.ReadBytes(payload.data(), mSize);
}

void SimpleTypeBase::Print(std::ostream& out, const std::uint8_t* payload) const {
  out << " {";
  PrintBytes(out, payload, mSize);
  out << "} ";
}

template <class T, std::uint16_t Code>
void SimpleType<T, Code>::Print(std::ostream& out, const std::uint8_t* payload) const {
  // Replaces the byte listing with the number in C-locale form; for example, the double 0.1 prints
  // "0.1".
  PrintNumber(out, ReadAs<T>(payload));
}

// Print is defined here rather than in the header, so these three instantiations are what the
// handler table and other users link against.
template class SimpleType<std::uint32_t, 1>;
template class SimpleType<std::int32_t, 2>;
template class SimpleType<double, 3>;

HRESULT KEPIdType::Save(const std::uint8_t* payload, IBinOutStream& out) const {
  return out.WriteKEPId(ReadAs<KEPId>(payload));
}

HRESULT KEPIdType::Load(IBinInStream& in, PayloadBytes& payload) const {
  KEPId id = 0;
  const HRESULT hr = in.ReadKEPId(&id);
  // The payload is sized and written whatever the read answered, so it is always 4 bytes; a
  // failure is passed on.
  payload.assign(4, 0);
  WriteAs(payload.data(), id);
  return hr;
}

void KEPIdType::Print(std::ostream& out, const std::uint8_t* payload) const {
  out << "KEPId ( ";
  PrintNumber(out, ReadAs<KEPId>(payload));
  out << ")";
}

HRESULT DynamicId::Save(const std::uint8_t* payload, IBinOutStream& out) const {
  // The 16-bit id goes into the high half: id 0x0012 is written as KEPId 0x00120000.
  return out.WriteKEPId(static_cast<KEPId>(ReadAs<std::uint16_t>(payload)) << 16);
}

HRESULT DynamicId::Load(IBinInStream& in, PayloadBytes& payload) const {
  KEPId id = 0;
  const HRESULT hr = in.ReadKEPId(&id);
  payload.assign(2, 0);
  // Only the high half is kept; KEPId 0x00120034 loads as id 0x0012 and its low bits are dropped.
  WriteAs(payload.data(), static_cast<std::uint16_t>(id >> 16));
  return hr;
}

void DynamicId::Print(std::ostream& out, const std::uint8_t* payload) const {
  out << "DynId ( ";
  PrintNumber(out, static_cast<unsigned>(ReadAs<std::uint16_t>(payload)));
  out << ")";
}

std::uint32_t BinaryBlobType::GetSize(const std::uint8_t* payload) const {
  // The payload is the 4-byte length plus the bytes, so a 10-byte blob has a 14-byte payload.
  return ReadAs<std::uint32_t>(payload) + 4;
}

HRESULT BinaryBlobType::Save(const std::uint8_t* payload, IBinOutStream& out) const {
  return out.WriteBytes(payload, GetSize(payload));
}

HRESULT BinaryBlobType::Load(IBinInStream& in, PayloadBytes& payload) const {
  // Starting from four zero bytes makes every early failure leave an empty blob that Release and
  // GetSize accept.
  payload.assign(4, 0);
  std::int32_t length = 0;
  HRESULT hr = in.ReadLong(&length);
  if (FAILED(hr)) return hr;
  // The signed length is taken as unsigned. A length of -1 becomes 0xFFFFFFFF and fails the check
  // below.
  const auto n = static_cast<std::uint32_t>(length);
  // A blob's size must fit the 32-bit size of its payload.
  if (n > 0xFFFFFFFFu - 4) return E_FAIL;
  std::vector<std::uint8_t> bytes;
  // Reading in slices means a huge length against a short stream fails before memory for the whole
  // length is taken.
  hr = ReadBytesBounded(in, n, bytes);
  if (FAILED(hr)) return hr;
  // The payload grows only after all the bytes have arrived, so a failed read keeps the empty
  // blob.
  payload.resize(4 + std::size_t{n});
  WriteAs(payload.data(), n);
  // The n > 0 guard skips the copy for an empty blob, whose byte vector may have no data.
  if (n > 0) std::memcpy(payload.data() + 4, bytes.data(), n);
  return S_OK;
}

void BinaryBlobType::Print(std::ostream& out, const std::uint8_t* payload) const {
  const std::uint32_t n = ReadAs<std::uint32_t>(payload);
  out << "Binary Blob: ";
  PrintNumber(out, n);
  out << " bytes:";
  // The bytes after the prefix are listed; a 2-byte blob {7, 9} prints "Binary Blob: 2 bytes:7,
  // 9".
  PrintBytes(out, payload + 4, n);
}

IUnknown* InterfacePtr::PointerOf(const std::uint8_t* payload) { return ReadAs<IUnknown*>(payload); }

void InterfacePtr::SetPointer(std::uint8_t* payload, IUnknown* pointer) { WriteAs(payload, pointer); }

std::uint32_t InterfacePtr::Copy(std::uint8_t* destination, const std::uint8_t* source) const {
  IUnknown* pointer = PointerOf(source);
  // The destination gets its own reference, so source and destination must each be released.
  if (pointer != nullptr) pointer->AddRef();
  SetPointer(destination, pointer);
  // Answers the pointer's size, the same value GetSize gives.
  return sizeof pointer;
}

void InterfacePtr::Release(std::uint8_t* payload) const {
  IUnknown* pointer = PointerOf(payload);
  // Null is skipped, so the zeroed payload left by a failed or stream-less Load can be released.
  if (pointer != nullptr) pointer->Release();
}

HRESULT InterfacePtr::Load(IBinInStream& in, PayloadBytes& payload) const {
  // Nothing is read from the stream: the payload is a null pointer and the answer is the stream's
  // current status.
  payload.assign(sizeof(IUnknown*), 0);
  return in.GetStatus();
}

void InterfacePtr::Print(std::ostream& out, const std::uint8_t* payload) const {
  out << "0x";
  char text[32];
  // The address prints in hexadecimal without leading zeros; null prints as "0x0".
  const auto result = std::to_chars(text, text + sizeof text, reinterpret_cast<std::uintptr_t>(PointerOf(payload)), 16);
  out.write(text, result.ptr - text);
}

HRESULT PersistObjPtr::Save(const std::uint8_t* payload, IBinOutStream& out) const {
  // The payload's pointer is passed on as an IPersistObject, so it must hold one.
  return out.WriteObject(static_cast<IPersistObject*>(PointerOf(payload)));
}

HRESULT PersistObjPtr::Load(IBinInStream& in, PayloadBytes& payload) const {
  payload.assign(sizeof(IUnknown*), 0);
  IPersistObject* object = nullptr;
  const HRESULT hr = in.ReadObject(&object);
  // On failure, any object the stream handed back is released here and the payload stays null.
  if (FAILED(hr)) {
    if (object != nullptr) object->Release();
    return hr;
  }
  // The reference from ReadObject moves into the payload, and Release drops it later.
  SetPointer(payload.data(), object);
  return hr;
}

HRESULT IAutoOVAStringPtr::Save(const std::uint8_t* payload, IBinOutStream& out) const {
  return out.WriteString(String(static_cast<IOVAString*>(PointerOf(payload))));
}

HRESULT IAutoOVAStringPtr::Load(IBinInStream& in, PayloadBytes& payload) const {
  payload.assign(sizeof(IUnknown*), 0);
  String text;
  const HRESULT hr = in.ReadString(&text);
  if (FAILED(hr)) return hr;
  // The payload gets the string's interface pointer only after a successful read; on failure it
  // stays null.
  SetPointer(payload.data(), text.GetInterface());
  return hr;
}

void IAutoOVAStringPtr::Print(std::ostream& out, const std::uint8_t* payload) const {
  const String text(static_cast<IOVAString*>(PointerOf(payload)));
  out << '"';
  try {
    // Any UTF-16 that cannot be converted throws range_error; the catch below falls back to the
    // narrow form.
    out << ToUtf8String(text);
  } catch (const std::range_error&) {
    out << text.AsNarrow();  // a lone surrogate has no UTF-8 form
  }
  out << '"';
}

const TypeHandler* TypeHandlerTable::Get(std::uint16_t code) {
  // The table is built once, on the first call; the static local's initialization in C++ runs
  // exactly once, even across threads.
  static const std::array<std::unique_ptr<TypeHandler>, kLastTypeCode + 1> table = [] {
    std::array<std::unique_ptr<TypeHandler>, kLastTypeCode + 1> handlers;
    std::unique_ptr<TypeHandler> made[] = {
        std::make_unique<SimpleType<std::uint32_t, 1>>(), std::make_unique<SimpleType<std::int32_t, 2>>(),
        std::make_unique<SimpleType<double, 3>>(),        std::make_unique<IAutoOVAStringPtr>(),
        std::make_unique<BinaryBlobType>(),               std::make_unique<DynamicId>(),
        std::make_unique<SimpleStruct<RECT, 8>>(),        std::make_unique<SimpleStruct<SIZE, 9>>(),
        std::make_unique<KEPIdType>(),                    std::make_unique<PersistObjPtr>(),
        std::make_unique<InterfacePtr>(),
    };
    for (auto& handler : made) {
      // Each handler lands at its own type code. The eleven handlers fill codes 1 to 11, and slot
      // 0 stays null.
      const std::uint16_t at = handler->GetTypeCode();
      handlers[at] = std::move(handler);
    }
    return handlers;
  }();
  // Codes above 11 answer null instead of indexing past the array.
  if (!RW_ASSERT(code <= kLastTypeCode)) return nullptr;
  return table[code].get();
}

}  // namespace KEP
