// Default reporting and counting of failed internal assertions.
#include "platform/Assert.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace rw {
namespace {

// Atomic, so failures on any thread are counted without the handler lock.
std::atomic<std::uint64_t> gFailures{0};

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}

// Function-local static, built on first use, even during static initialisation.
AssertionHandler& Handler() {
  static AssertionHandler handler;
  return handler;
}

}  // namespace

AssertionHandler SetAssertionHandler(AssertionHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  AssertionHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

std::uint64_t AssertionFailureCount() { return gFailures.load(); }

void ResetAssertionFailureCount() { gFailures.store(0); }

bool ReportAssertionFailure(const char* expression, const char* file, int line) {
  gFailures.fetch_add(1);
  AssertionHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    // The handler is copied under the lock and called outside it, so a handler that asserts or
    // calls SetAssertionHandler cannot deadlock.
    handler = Handler();
  }
  const AssertionReport report{expression, file, line};
  if (handler) {
    handler(report);
  } else {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  }
  // Always false, so RW_ASSERT yields false on failure.
  return false;
}

}  // namespace rw
