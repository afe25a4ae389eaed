// Reading the browser's sign-in redirect: its request target and the values of its query.
#pragma once

#include <string>

namespace velmora::pass_gate {

struct AuthorisationQuery {
  std::string code;
  std::string state;
  std::string error;
  std::string errorDescription;
};

// Reads the query from the first "?" of the target: each "key=value" up to the next "&"; a value
// whose last character is a double quote loses it; values stay percent-encoded; a later key
// replaces an earlier one; other keys are ignored. False when the target has no "?".
bool ReadAuthorisationQuery(const std::string& target, AuthorisationQuery& query);

// The target of the request line of a raw HTTP request ("GET <target> HTTP/1.1" as its first
// line, cut at blanks into exactly three pieces); empty otherwise.
std::string RequestLineTarget(const std::string& request);

}  // namespace velmora::pass_gate
