// The application object the widget tests need; the test main has chosen the offscreen platform.
#pragma once

#include <QApplication>

namespace rwtest {

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "rw_editor_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

}  // namespace rwtest
