// Qt 5's JSON reader loses memory on a body that gives one member twice with an object or array
// (QJsonDocument::fromJson drops the container that a later member of the same name replaces
// without freeing it). The tests' reference readers, which are Qt's tree of a reply, read such
// bodies on purpose to compare the readers of the program with it; the program reads none of them
// with Qt's tree. What Qt loses while a reference reader runs is not reported as a leak of the test.
#pragma once

// GCC says AddressSanitizer is on with a macro, clang (the fuzz targets' compiler) with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define RW_LSAN_IN_TESTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RW_LSAN_IN_TESTS 1
#endif
#endif

#ifdef RW_LSAN_IN_TESTS
#include <sanitizer/lsan_interface.h>
#endif

namespace rw::test {

class QtJsonLeaksIgnored {
 public:
#ifdef RW_LSAN_IN_TESTS
  QtJsonLeaksIgnored() { __lsan_disable(); }
  ~QtJsonLeaksIgnored() { __lsan_enable(); }
#else
  // Not trivial, so that a guard that does nothing here is not an unused variable.
  QtJsonLeaksIgnored() {}
  ~QtJsonLeaksIgnored() {}
#endif
  QtJsonLeaksIgnored(const QtJsonLeaksIgnored&) = delete;
  QtJsonLeaksIgnored& operator=(const QtJsonLeaksIgnored&) = delete;
};

}  // namespace rw::test
