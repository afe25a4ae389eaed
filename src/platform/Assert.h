// The assertion facility for internal invariants: reports the expression, file and line,
// counts the failure and never aborts. Data from files or the network is never checked with it.
#pragma once

#include <cstdint>
#include <functional>

namespace rw {

struct AssertionReport {
  const char* expression;
  const char* file;
  int line;
};

// Receives every failed assertion. The default handler writes one line to stderr; the trace
// system installs its own once it is running. Returns the previous handler.
using AssertionHandler = std::function<void(const AssertionReport&)>;
AssertionHandler SetAssertionHandler(AssertionHandler handler);

// Number of failed assertions since the process started (or since the last reset); tests use it
// to see that a broken precondition was reported.
std::uint64_t AssertionFailureCount();
void ResetAssertionFailureCount();

// Reports a failed assertion and returns false. Called through RW_ASSERT.
bool ReportAssertionFailure(const char* expression, const char* file, int line);

}  // namespace rw

// Evaluates to true when the condition holds; otherwise reports it and evaluates to false, so the
// caller can stop before going on with a broken invariant:
//   if (!RW_ASSERT(i < mCount)) return nullptr;
#define RW_ASSERT(cond) \
  (static_cast<bool>(cond) ? true : ::rw::ReportAssertionFailure(#cond, __FILE__, __LINE__))

// Reports with a given text instead of the expression (for the system's quoted assertion texts).
#define RW_ASSERT_MSG(cond, text) \
  (static_cast<bool>(cond) ? true : ::rw::ReportAssertionFailure(text, __FILE__, __LINE__))
