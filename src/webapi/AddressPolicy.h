// Which addresses the account client may talk to: https everywhere, plain http only to a loopback
// host (the local stand-ins and the sign-in redirect).
#pragma once

#include <string>

namespace velmora::pass_gate {

// True for an absolute https address, or an http address whose host is "localhost", an IPv4
// loopback address (127.0.0.0/8) or [::1]. Parsed the way the transport's libcurl parses it, so
// tricks such as user information before the host name are seen through.
bool IsPermittedAddress(const std::string& url);

// True for a permitted address that is an origin: scheme, host and optional port, with no path
// (not even a trailing "/"), query, fragment or user information.
bool IsServiceOrigin(const std::string& url);

// True when the host is "localhost", an IPv4 loopback address or the IPv6 loopback address.
bool IsLoopbackHost(const std::string& host);

}  // namespace velmora::pass_gate
