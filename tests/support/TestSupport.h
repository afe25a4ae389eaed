// Helpers shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Assert.h"

namespace rw::test {

// Whether the allocator is a sanitizer's (AddressSanitizer, ThreadSanitizer): it stops the process on
// an impossible size instead of throwing std::bad_alloc, reserves its space at start and holds
// freed blocks back, so no bound on the address space measures the code under test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerAllocator = true;
#else
inline constexpr bool kSanitizerAllocator = false;
#endif

// The temporary home folder the test main made for this process.
const std::string& TestHome();

// Makes the folder empty: what an earlier run of the same test left there (a repeated run of the
// test binary keeps its home) is removed first. Returns the path.
inline const std::string& FreshFolder(const std::string& path) {
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

// The stem with a number no earlier call in this process gave: a registry that lives as long as the
// process (trace groups) then meets a new name in each run of a repeated test.
inline std::string NewName(const std::string& stem) {
  static std::atomic<int> count{0};
  return stem + std::to_string(count++);
}

// Counts the assertion failures reported while it lives.
class AssertionCounter {
 public:
  AssertionCounter() : mStart(rw::AssertionFailureCount()) {}
  std::uint64_t Failures() const { return rw::AssertionFailureCount() - mStart; }

 private:
  std::uint64_t mStart;
};

}  // namespace rw::test

// Ends a death test's child with status 0 when every check of the current test passed, else with
// status 1 after writing the failed checks to standard error (a child's own report is not shown).
namespace rw::test {

inline void ExitWithTheChecksResult() {
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed())
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
  }
  std::exit(result->Failed() ? 1 : 0);
}

}  // namespace rw::test

// Runs the statements in a fresh start of the test program (a death test's child) and expects every
// check in them to pass: for state that is made once per process (caches, lists filled on first
// use), so that each run of a repeated test binary meets it new.
#define RW_EXPECT_IN_FRESH_PROCESS(...)        \
  EXPECT_EXIT(                                 \
      {                                        \
        __VA_ARGS__;                           \
        ::rw::test::ExitWithTheChecksResult(); \
      },                                       \
      ::testing::ExitedWithCode(0), "")
