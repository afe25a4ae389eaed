// The process-wide privileged state of the access rule.
#include "editor/access/AccessRule.h"

#include <atomic>

namespace {

// 0 until the first cloud connection decides it. Written and read on the GUI thread; atomic so
// that a stray read from another thread is still well defined.
std::atomic<int> gPrivilegedState{0};

}  // namespace

bool IsPrivilegedUser() { return gPrivilegedState.load() == 1; }

bool IsStandardUser() { return gPrivilegedState.load() == 0; }

bool DecidePrivilegedState(const std::string& accountEmail, const std::set<std::string>& privilegedAccounts) {
  const bool privileged = privilegedAccounts.count(accountEmail) != 0;
  gPrivilegedState.store(privileged ? 1 : 0);
  return privileged;
}
