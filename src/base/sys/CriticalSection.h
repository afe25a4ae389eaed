// A recursive lock: one thread may enter it again while it already holds it.
#pragma once

#include <mutex>

namespace sys {

class CriticalSection {
 public:
  CriticalSection() = default;
  virtual ~CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mMutex.lock(); }
  void Leave() { mMutex.unlock(); }

  // So that std::lock_guard and std::unique_lock can hold it.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mMutex;
};

}  // namespace sys
