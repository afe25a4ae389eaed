// Markers that switch one known false compiler warning off around the line that sets it off, and
// nowhere else.
#pragma once

// GCC 12 at -O2 and above reports a __builtin_memcpy of some 2^63 bytes that "may overlap" inside
// libstdc++'s string code when a short literal is joined to a string, as in "R" + std::to_string(n)
// or boost::algorithm::join(parts, "."): GCC bugs 105329 and 105651, false positives of its
// -Wrestrict analysis that later GCC releases no longer give. Put the line between
// RW_BEGIN_IGNORE_GCC12_RESTRICT and RW_END_IGNORE_GCC12_RESTRICT; other compilers and other
// GCC versions keep the warning.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define RW_BEGIN_IGNORE_GCC12_RESTRICT \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define RW_END_IGNORE_GCC12_RESTRICT _Pragma("GCC diagnostic pop")
#else
#define RW_BEGIN_IGNORE_GCC12_RESTRICT
#define RW_END_IGNORE_GCC12_RESTRICT
#endif
