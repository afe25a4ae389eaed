// Hexadecimal digits for the values 0 to 15, in lower or upper case.
#pragma once

#include "platform/Assert.h"

namespace sys {

// '0'-'9' for 0-9 and 'a'-'f' for 10-15. A value outside 0-15 is reported and gives '0'.
inline char ToHexDigitLower(int v) {
  if (!RW_ASSERT_MSG(v >= 0 && v <= 15, "v >= 0 && v <= 15")) return '0';
  return static_cast<char>(v < 10 ? '0' + v : 'a' + (v - 10));
}

// '0'-'9' for 0-9 and 'A'-'F' for 10-15. A value outside 0-15 is reported and gives '0'.
inline char ToHexDigitUpper(int v) {
  if (!RW_ASSERT_MSG(v >= 0 && v <= 15, "v >= 0 && v <= 15")) return '0';
  return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

}  // namespace sys
