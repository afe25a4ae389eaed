// GUID creation, parsing, printing and ordering.
#include "platform/Com.h"

#include "platform/Text.h"

#include <random>

namespace {

// Reads `digits` hexadecimal digits at `p`; false on any non-digit (including the terminator).
bool ReadHex(LPCWSTR& p, int digits, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    // Digits accumulate most significant first: "1A" gives 0x1, then 0x10 | 0xA = 0x1A. On failure
    // `p` is left on the unit that was not a digit.
    const int v = rw::text::HexDigitValue(*p);
    if (v < 0) return false;
    value = (value << 4) | static_cast<unsigned>(v);
    ++p;
  }
  return true;
}

bool Expect(LPCWSTR& p, WCHAR c) {
  // Advances only on a match, so a failed check leaves `p` where it was.
  if (*p != c) return false;
  ++p;
  return true;
}

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

HRESULT CoCreateGuid(GUID* out) {
  if (out == nullptr) return E_POINTER;
  // One device per thread, so concurrent calls share no generator state.
  static thread_local std::random_device device;
  std::uint8_t bytes[16];
  // Four 32-bit draws fill the 16 random bytes.
  for (int i = 0; i < 16; i += 4) {
    const std::uint32_t r = device();
    std::memcpy(bytes + i, &r, 4);
  }
  out->Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
               (std::uint32_t{bytes[2]} << 8) | bytes[3];
  out->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  // Version 4 (random) in the top nibble of Data3, variant 2 in the top bits of Data4[0].
  out->Data3 = static_cast<std::uint16_t>((((bytes[6] << 8) | bytes[7]) & 0x0FFF) | 0x4000);
  std::memcpy(out->Data4, bytes + 8, 8);
  // 0x3F keeps the low six bits and 0x80 sets the top two to binary 10: a byte 0xFF becomes 0xBF.
  out->Data4[0] = static_cast<std::uint8_t>((out->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

HRESULT CLSIDFromString(LPCWSTR text, CLSID* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = GUID_NULL;
  // *out is already nil, and the parsed value is stored only after the closing brace and
  // terminator match, so every failure leaves it nil.
  if (text == nullptr) return CO_E_CLASSSTRING;
  LPCWSTR p = text;
  GUID g{};
  std::uint64_t v = 0;
  if (!Expect(p, u'{') || !ReadHex(p, 8, v)) return CO_E_CLASSSTRING;
  g.Data1 = static_cast<std::uint32_t>(v);
  if (!Expect(p, u'-') || !ReadHex(p, 4, v)) return CO_E_CLASSSTRING;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!Expect(p, u'-') || !ReadHex(p, 4, v)) return CO_E_CLASSSTRING;
  g.Data3 = static_cast<std::uint16_t>(v);
  if (!Expect(p, u'-')) return CO_E_CLASSSTRING;
  // The first two Data4 bytes make the fourth 4-digit group; a hyphen precedes the third byte,
  // which starts the last 12 digits.
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !Expect(p, u'-')) return CO_E_CLASSSTRING;
    if (!ReadHex(p, 2, v)) return CO_E_CLASSSTRING;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  if (!Expect(p, u'}') || *p != 0) return CO_E_CLASSSTRING;
  *out = g;
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPWSTR buffer, int size) {
  // Brace, 8 + 4 + 4 + 4 + 12 = 32 digits, four hyphens, brace and terminator: 39 units.
  constexpr int kUnits = 39;
  if (buffer == nullptr || size < kUnits) return 0;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int n = 0;
  // Writes the highest nibble first, padding with zeros: Data2 0x00AB with 4 digits gives "00AB".
  auto put = [&](std::uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) buffer[n++] = static_cast<WCHAR>(kDigits[(value >> (4 * i)) & 0xF]);
  };
  buffer[n++] = u'{';
  put(guid.Data1, 8);
  buffer[n++] = u'-';
  put(guid.Data2, 4);
  buffer[n++] = u'-';
  put(guid.Data3, 4);
  buffer[n++] = u'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) buffer[n++] = u'-';
    put(guid.Data4[i], 2);
  }
  buffer[n++] = u'}';
  buffer[n++] = 0;
  return n;
}

int UuidCompare(const GUID* a, const GUID* b, std::int32_t* status) {
  if (status != nullptr) *status = 0;
  const GUID& x = a != nullptr ? *a : GUID_NULL;
  const GUID& y = b != nullptr ? *b : GUID_NULL;
  // A field decides only when it differs; equal fields fall through, so Data1 outranks every later
  // field.
  if (int r = Order(x.Data1, y.Data1)) return r;
  if (int r = Order(x.Data2, y.Data2)) return r;
  if (int r = Order(x.Data3, y.Data3)) return r;
  for (int i = 0; i < 8; ++i) {
    if (int r = Order(x.Data4[i], y.Data4[i])) return r;
  }
  return 0;
}

HRESULT CoInitialize(void*) { return S_OK; }

void CoUninitialize() {}
