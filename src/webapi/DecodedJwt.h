// An identity token's text with its decoded header and payload, and the claim readers the
// request checks use.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmora::pass_gate {

class DecodedJwt {
 public:
  DecodedJwt() = default;
  // value: an object with the members "header" and "payload", or null when the token did not
  // verify.
  DecodedJwt(std::string token, nlohmann::json value) : mToken(std::move(token)), mValue(std::move(value)) {}

  const std::string& Token() const { return mToken; }
  const nlohmann::json& Value() const { return mValue; }
  // The payload object, or null when there is none.
  const nlohmann::json& Payload() const;

  // A payload member as text; empty when it is missing or not a JSON string.
  std::string StringClaim(const std::string& name) const;
  // A payload member that is an array: its non-empty string elements in order; empty otherwise.
  std::vector<std::string> StringListClaim(const std::string& name) const;
  // The payload's "exp" in seconds since 1970, or the zero time point when there is none.
  std::chrono::system_clock::time_point ExpiryTime() const;

 private:
  std::string mToken;
  nlohmann::json mValue;
};

}  // namespace velmora::pass_gate
