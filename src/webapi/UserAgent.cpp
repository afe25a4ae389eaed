// The process-wide User-Agent text, guarded for readers on the worker thread.
#include "webapi/UserAgent.h"

#include <mutex>
#include <utility>

namespace velmora::pass_gate {

namespace {
std::mutex gMutex;
std::string gUserAgent;
}  // namespace

std::string ProcessUserAgent() {
  std::lock_guard lock(gMutex);
  return gUserAgent;
}

void SetProcessUserAgent(std::string text) {
  std::lock_guard lock(gMutex);
  gUserAgent = std::move(text);
}

}  // namespace velmora::pass_gate
