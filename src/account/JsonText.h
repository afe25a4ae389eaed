// Lenient JSON readers and the one JSON text form the account client writes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::pass_gate {

// The text parsed as JSON; null for text that is not JSON (never throws).
nlohmann::json ParseJsonOrNull(std::string_view text);

// A member as text: empty when the value is not an object or the member is missing or not a string.
std::string ReadText(const nlohmann::json& object, const char* name);
// A member as a whole number (a fraction truncated toward zero): 0 when the value is not an object,
// the member is missing or not a number, or the number is outside 64 bits.
std::int64_t ReadNumber(const nlohmann::json& object, const char* name);
// True when the member is present, not null and not an empty text.
bool HasValue(const nlohmann::json& object, const char* name);

// The value written with a four-space indent and members in ascending order; empty text for null
// and for a value holding text that is not valid UTF-8.
std::string JsonText(const nlohmann::json& value);

}  // namespace velmora::pass_gate
