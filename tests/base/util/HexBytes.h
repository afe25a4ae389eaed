// Byte strings written as hexadecimal text in the cipher tests.
#pragma once

#include <cstdint>
#include <vector>

#include "base/util/BinaryBlob.h"

namespace rw::test {

// The bytes a hexadecimal text spells.
inline std::vector<std::uint8_t> BytesFromHex(const char* text) {
  const BinaryBlob blob = BinaryBlob::FromHex(text);
  return std::vector<std::uint8_t>(blob.begin(), blob.end());
}

}  // namespace rw::test
