// BSTR allocation: one block holding the byte length, the units and the terminator.
#include "platform/Bstr.h"

#include <cstdlib>
#include <new>

#include "platform/Text.h"

BSTR SysAllocStringLen(const WCHAR* text, std::uint32_t units) {
  // The byte length is stored in 32 bits; refuse anything that cannot be described.
  if (units > (0xFFFFFFFFu / sizeof(WCHAR)) - 2) return nullptr;
  // The length prefix, the units and one terminator unit: 3 units take 4 + 4 × 2 = 12 bytes.
  const std::size_t bytes = sizeof(std::uint32_t) + (std::size_t{units} + 1) * sizeof(WCHAR);
  auto* block = static_cast<std::uint8_t*>(std::malloc(bytes));
  if (block == nullptr) return nullptr;
  // The prefix records bytes without the terminator, so 3 units store 6 and SysStringLen divides
  // back to 3.
  const std::uint32_t byteLength = units * static_cast<std::uint32_t>(sizeof(WCHAR));
  std::memcpy(block, &byteLength, sizeof byteLength);
  auto* chars = reinterpret_cast<WCHAR*>(block + sizeof(std::uint32_t));
  if (text != nullptr) {
    std::memcpy(chars, text, std::size_t{units} * sizeof(WCHAR));
  } else {
    std::memset(chars, 0, std::size_t{units} * sizeof(WCHAR));
  }
  chars[units] = 0;
  // The caller gets the address of the first unit, 4 bytes into the block; SysFreeString and
  // SysStringLen step back by that prefix to reach the block's start.
  return chars;
}

BSTR SysAllocString(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  // The length is counted up to the first zero unit, so a text with embedded zeros is copied only
  // as far as the first one.
  return SysAllocStringLen(text, static_cast<std::uint32_t>(rw::text::StrLenUTF16(text)));
}

void SysFreeString(BSTR s) {
  if (s == nullptr) return;
  std::free(reinterpret_cast<std::uint8_t*>(s) - sizeof(std::uint32_t));
}

std::uint32_t SysStringLen(BSTR s) {
  if (s == nullptr) return 0;
  std::uint32_t byteLength = 0;
  std::memcpy(&byteLength, reinterpret_cast<std::uint8_t*>(s) - sizeof(std::uint32_t), sizeof byteLength);
  return byteLength / sizeof(WCHAR);
}
