// The process-wide module lock count of the component objects, and the debug reference-count log.
#include "platform/ComObject.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace rw {
namespace {

std::atomic<long> gModuleLocks{0};

std::string ReadableName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  // The demangled name when abi::__cxa_demangle succeeds, else the raw type_info name; the
  // unique_ptr frees the demangler's buffer with free.
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// True when the comma-separated `list` holds `name` or "*".
bool ListNames(std::string_view list, std::string_view name) {
  // Walks one item per comma: for list "Foo,*" and name "Bar", "Foo" fails and "*" matches; a
  // trailing comma leaves an empty rest and ends the loop.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    if (item == "*" || item == name) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

long ModuleLockCount() { return gModuleLocks.load(std::memory_order_acquire); }

void ModuleLock() { gModuleLocks.fetch_add(1, std::memory_order_relaxed); }

void ModuleUnlock() {
  const long before = gModuleLocks.fetch_sub(1, std::memory_order_acq_rel);
  // A count that was already 0 is reported and the decrement undone, so it stays at 0 instead of
  // going to -1.
  if (!RW_ASSERT_MSG(before > 0, "module unlocked more often than locked")) {
    gModuleLocks.fetch_add(1, std::memory_order_relaxed);
  }
}

namespace detail {

bool RefCountLogEnabled(const std::type_info& type) {
  // The variable is read on each call; LoggedCount calls this once per class and keeps the answer.
  const char* list = std::getenv("RW_REFCOUNT_LOG");
  return list != nullptr && ListNames(list, ReadableName(type));
}

void LogRefCount(const std::type_info& type, const void* object, const char* operation, ULONG count) {
  std::fprintf(stderr, "refcount %s %p %s %u\n", ReadableName(type).c_str(), object, operation,
               static_cast<unsigned>(count));
}

}  // namespace detail
}  // namespace rw
