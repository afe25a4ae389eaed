/*
 * The function-local static runs the registration only once, even across threads.
 */
#include "app/ShellResources.h"

#include <QtGlobal>

void EnsureShellResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(rigwright);
    return true;
  }();
  (void)registered;
}
