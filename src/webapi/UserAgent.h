// The process-wide User-Agent text that every account request sends. Empty until the request
// executor sets it.
#pragma once

#include <string>

namespace velmora::pass_gate {

std::string ProcessUserAgent();
void SetProcessUserAgent(std::string text);

}  // namespace velmora::pass_gate
