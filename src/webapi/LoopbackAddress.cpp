// The loopback redirect address.
#include "webapi/LoopbackAddress.h"

namespace velmora::pass_gate {

std::string LoopbackHost() { return "localhost"; }

std::string LoopbackRedirectPath() { return "/authorise"; }

std::string LoopbackRedirectUri(int port) {
  return "http://" + LoopbackHost() + ":" + std::to_string(port) + LoopbackRedirectPath();
}

}  // namespace velmora::pass_gate
