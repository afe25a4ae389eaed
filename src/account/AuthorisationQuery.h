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

// Whether a header line is a Host line ("Host: " anywhere) naming "localhost" and the port: white
// space removed, cut at ":" into exactly three pieces, the third read as a decimal number from its
// start (optional sign, digits; must fit 32 bits).
bool IsLoopbackHostLine(const std::string& line, int port);
// Whether a raw HTTP request holds such a Host line.
bool HasLoopbackHost(const std::string& request, int port);

// The target of the request line of a raw HTTP request ("GET <target> HTTP/1.1" as its first
// line, cut at blanks into exactly three pieces); empty otherwise.
std::string RequestLineTarget(const std::string& request);

}  // namespace velmora::pass_gate
