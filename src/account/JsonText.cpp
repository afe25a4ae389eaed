// Lenient JSON reading and the indented JSON text form.
#include "account/JsonText.h"

#include <cmath>

namespace velmora::pass_gate {

nlohmann::json ParseJsonOrNull(std::string_view text) {
  // With exceptions off, bad input yields a discarded value instead of a throw.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  // The discarded value becomes null, so the readers' is_object checks turn it into their empty
  // results.
  return value.is_discarded() ? nlohmann::json() : value;
}

std::string ReadText(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return {};
  return member->get<std::string>();
}

std::int64_t ReadNumber(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return 0;
  const auto member = object.find(name);
  if (member == object.end() || !member->is_number()) return 0;
  if (member->is_number_integer()) {
    // An unsigned value above INT64_MAX, e.g. 2^63, would wrap when read as signed, so it reads as
    // 0.
    if (member->is_number_unsigned() && member->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return 0;
    return member->get<std::int64_t>();
  }
  const double value = std::trunc(member->get<double>());
  // Truncation makes 2.9 give 2 and -2.9 give -2. The bounds stay inside the int64 range so the
  // cast is defined; NaN fails both comparisons and gives 0.
  if (!(value > -9.2e18 && value < 9.2e18)) return 0;
  return static_cast<std::int64_t>(value);
}

bool HasValue(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return false;
  const auto member = object.find(name);
  if (member == object.end() || member->is_null()) return false;
  // An empty string counts as no value; 0, false and an empty array or object count as values.
  return !(member->is_string() && member->get_ref<const std::string&>().empty());
}

std::string JsonText(const nlohmann::json& value) {
  if (value.is_null()) return {};
  try {
    // The strict handler throws on text that is not valid UTF-8; it is caught below, so the caller
    // gets empty text instead of an exception.
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

}  // namespace velmora::pass_gate
