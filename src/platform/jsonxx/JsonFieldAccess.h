// Get-or-throw accessors for the members a fixture JSON reader requires: each returns the
// member's value or throws jsonxx::tvv::XJson, so a reader fetches a required member in one line
// and leaves the failure of the whole text to one handler further up.
#pragma once

#include <cmath>
#include <concepts>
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

// The accessors below read a member of an Object or of a FlatObject alike.
template <typename ObjectView>
concept ObjectOfKit = std::same_as<ObjectView, Object> || std::same_as<ObjectView, FlatObject>;

// The member's Number. Throws XJson when it is absent or not a Number.
template <ObjectOfKit ObjectView>
inline Number GetNumberOrThrow(const ObjectView& object, const char* key) {
  return object.template get<Number>(detail::CheckedKey(key));
}

// The member's Number as a 32-bit int. A whole number is read as itself, so every integer the
// writer puts out reads back unchanged (-8 stays -8). A number with a fraction is rounded half
// up: plus 0.5, truncated toward zero, so 2.4 gives 2, 2.5 gives 3, -1.7 gives -1 and -2.5 gives
// -2 (negative halves are not rounded away from zero). Throws XJson when the member is absent,
// not a Number, or the value lies outside the 32-bit range (a whole -2147483649 included).
template <ObjectOfKit ObjectView>
inline std::int32_t GetIntOrThrow(const ObjectView& object, const char* key) {
  const Number number = GetNumberOrThrow(object, key);
  if (std::trunc(number) == number) return TruncateToIntOrThrow(number, key);
  return TruncateToIntOrThrow(number + 0.5, key);
}

// A copy of the member's String (UTF-8). Throws XJson when it is absent or not a String; digits
// in a String are not read as a Number, nor a Number as a String.
template <ObjectOfKit ObjectView>
inline String GetStringOrThrow(const ObjectView& object, const char* key) {
  return object.template get<String>(detail::CheckedKey(key));
}

// A copy of the member's Array (an empty Array included): an Array of an Object, a FlatArray of a
// FlatObject. Throws XJson when it is absent or not an array.
template <ObjectOfKit ObjectView>
inline typename ObjectView::ArrayType GetArrayOrThrow(const ObjectView& object, const char* key) {
  return object.template get<typename ObjectView::ArrayType>(detail::CheckedKey(key));
}

}  // namespace jsonxx::tvv
