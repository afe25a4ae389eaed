// The framework lock and the framework thread.
#include "kep/framework/FrameworkLock.h"

#include <atomic>
#include <thread>

namespace KEPCore {

namespace {

std::atomic<std::thread::id> sFrameworkThread{std::thread::id()};

}  // namespace

std::recursive_mutex& FrameworkMutex() {
  // Never destroyed: objects released while the process exits may still take it.
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

bool IsFrameworkThread() {
  const std::thread::id owner = sFrameworkThread.load(std::memory_order_acquire);
  return owner == std::thread::id() || owner == std::this_thread::get_id();
}

void SetFrameworkThread() { sFrameworkThread.store(std::this_thread::get_id(), std::memory_order_release); }

void ClearFrameworkThread() { sFrameworkThread.store(std::thread::id(), std::memory_order_release); }

}  // namespace KEPCore
