// Claim readers of a decoded identity token; lenient, never throwing.
#include "webapi/DecodedJwt.h"

namespace velmora::pass_gate {

// A function-local static null stands in when the value is not an object or has no "payload", so
// callers always get a reference that stays valid.
const nlohmann::json& DecodedJwt::Payload() const {
  static const nlohmann::json kNull;
  if (!mValue.is_object()) return kNull;
  const auto payload = mValue.find("payload");
  return payload == mValue.end() ? kNull : *payload;
}

std::string DecodedJwt::StringClaim(const std::string& name) const {
  const nlohmann::json& payload = Payload();
  if (!payload.is_object()) return {};
  const auto claim = payload.find(name);
  if (claim == payload.end() || !claim->is_string()) return {};
  return claim->get<std::string>();
}

// Non-string elements and empty strings are skipped rather than failing the whole claim, so ["a",
// 3, ""] yields just "a".
std::vector<std::string> DecodedJwt::StringListClaim(const std::string& name) const {
  std::vector<std::string> list;
  const nlohmann::json& payload = Payload();
  if (!payload.is_object()) return list;
  const auto claim = payload.find(name);
  if (claim == payload.end() || !claim->is_array()) return list;
  for (const nlohmann::json& element : *claim) {
    if (element.is_string() && !element.get_ref<const std::string&>().empty())
      list.push_back(element.get<std::string>());
  }
  return list;
}

std::chrono::system_clock::time_point DecodedJwt::ExpiryTime() const {
  const nlohmann::json& payload = Payload();
  if (!payload.is_object()) return {};
  const auto exp = payload.find("exp");
  if (exp == payload.end() || !exp->is_number()) return {};
  // Any JSON number is read as a double and then cut toward zero by the cast below, so
  // 1500000000.9 gives 1500000000 seconds.
  const double seconds = exp->get<double>();
  // Outside what a time point can hold: read as no expiry time.
  if (!(seconds >= -1e11 && seconds <= 1e11)) return {};
  // A NaN fails both comparisons above, so it too ends as the zero time point.
  return std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<long long>(seconds)));
}

}  // namespace velmora::pass_gate
