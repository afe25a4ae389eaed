// Reading the browser's sign-in redirect: its request target and the values of its query.
#pragma once

#include <string>
#include <string_view>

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

// Whether a Host value names this listener exactly: "localhost" in any letter case, ":" and the
// port as decimal digits with no sign and no leading zero, nothing else. False for a port below 1
// (a closed listener).
bool IsLoopbackHostValue(std::string_view value, int port);
// Whether the header lines of a raw HTTP request (those after the request line, up to the first
// empty line or the end of the text) hold exactly one Host field, and its value names this
// listener. The field name is matched in any letter case; blanks and tabs around the value are
// dropped; a folded continuation line belongs to the field above it. A request with no Host
// field, with several (even alike), or with a Host field written with blanks in or before its
// name, is refused. The worker's redirect filter and the sign-in both decide by this.
bool HasLoopbackHost(const std::string& request, int port);

// The target of the request line of a raw HTTP request ("GET <target> HTTP/1.1" as its first
// line, cut at blanks into exactly three pieces); empty otherwise.
std::string RequestLineTarget(const std::string& request);

}  // namespace velmora::pass_gate
