// The main window as the shell tests drive it: beeps are counted instead of sounded.
#pragma once

#include "app/AppMainWindow.h"

namespace rwtest {

class TestWindow : public AppMainWindow {
 public:
  using AppMainWindow::AppMainWindow;
  int beeps = 0;

 protected:
  void Beep() override { ++beeps; }
};

}  // namespace rwtest
