// Get-or-throw accessors for the members a fixture JSON reader requires: each returns the
// member's value or throws jsonxx::tvv::XJson, so a reader fetches a required member in one line
// and leaves the failure of the whole text to one handler further up.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/Assert.h"
#include "platform/jsonxx/Jsonxx.h"

namespace jsonxx::tvv {

namespace detail {
inline const char* CheckedKey(const char* key) {
  if (!RW_ASSERT(key != nullptr)) throw XJson("member name is null");
  return key;
}
}  // namespace detail

// The number truncated toward zero as a 32-bit int. Throws XJson naming the member when the
// truncated value lies outside the 32-bit range (or the number is not finite), so a huge number
// never reaches an undefined conversion.
inline std::int32_t TruncateToIntOrThrow(double number, const char* key) {
  const double truncated = std::trunc(number);
  if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) {
    throw XJson("member \"" + std::string(detail::CheckedKey(key)) +
                "\" holds a number outside the 32-bit integer range");
  }
  return static_cast<std::int32_t>(truncated);
}

// The member's Number. Throws XJson when it is absent or not a Number.
inline Number GetNumberOrThrow(const Object& object, const char* key) {
  return object.get<Number>(detail::CheckedKey(key));
}

// The member's Number plus 0.5, truncated toward zero: 2.5 gives 3, -2.5 gives -2 (negative
// halves are not rounded away from zero). Throws XJson when the member is absent, not a Number,
// or its rounded value lies outside the 32-bit range.
inline std::int32_t GetIntOrThrow(const Object& object, const char* key) {
  return TruncateToIntOrThrow(GetNumberOrThrow(object, key) + 0.5, key);
}

// A copy of the member's String (UTF-8). Throws XJson when it is absent or not a String; digits
// in a String are not read as a Number, nor a Number as a String.
inline String GetStringOrThrow(const Object& object, const char* key) {
  return object.get<String>(detail::CheckedKey(key));
}

// A copy of the member's Array (an empty Array included). Throws XJson when it is absent or not
// an Array.
inline Array GetArrayOrThrow(const Object& object, const char* key) {
  return object.get<Array>(detail::CheckedKey(key));
}

}  // namespace jsonxx::tvv
