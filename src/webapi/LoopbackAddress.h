// The address of the loopback endpoint that receives the browser's sign-in redirect.
#pragma once

#include <string>

namespace velmora::pass_gate {

// "localhost".
std::string LoopbackHost();
// "/authorise".
std::string LoopbackRedirectPath();
// "http://localhost:" + port + "/authorise".
std::string LoopbackRedirectUri(int port);

}  // namespace velmora::pass_gate
