// Shared set-up of the shell tests: one QApplication with the program's names.
#pragma once

#include <QApplication>

namespace rwtest {

inline void EnsureShellApplication() {
  static int argc = 1;
  static char name[] = "rw_app_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() != nullptr) return;
  new QApplication(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("VelmoraCo"));
  QCoreApplication::setApplicationName(QStringLiteral("Rigwright"));
}

}  // namespace rwtest
