// Helpers shared by the test suites.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Assert.h"

namespace rw::test {

// The temporary home folder the test main made for this process.
const std::string& TestHome();

// Counts the assertion failures reported while it lives.
class AssertionCounter {
 public:
  AssertionCounter() : mStart(rw::AssertionFailureCount()) {}
  std::uint64_t Failures() const { return rw::AssertionFailureCount() - mStart; }

 private:
  std::uint64_t mStart;
};

}  // namespace rw::test
