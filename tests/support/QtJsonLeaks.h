// Qt 5's JSON reader loses memory on a body that gives one member twice with an object or array
// (QJsonDocument::fromJson drops the container that a later member of the same name replaces
// without freeing it). The tests' reference readers, which are Qt's tree of a reply, read such
// bodies on purpose to compare the readers of the program with it; the program reads none of them
// with Qt's tree. What Qt loses while a reference reader runs is not reported as a leak of the test.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace rw::test {

class QtJsonLeaksIgnored {
 public:
#if defined(__SANITIZE_ADDRESS__)
  QtJsonLeaksIgnored() { __lsan_disable(); }
  ~QtJsonLeaksIgnored() { __lsan_enable(); }
#else
  QtJsonLeaksIgnored() = default;
#endif
  QtJsonLeaksIgnored(const QtJsonLeaksIgnored&) = delete;
  QtJsonLeaksIgnored& operator=(const QtJsonLeaksIgnored&) = delete;
};

}  // namespace rw::test
