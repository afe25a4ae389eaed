// The kinds of child pane a pane can ask the workspace to open.
#pragma once

#include <QMetaType>

enum class ChildViewType : int {
  Mode = 1,       // a mode of the fixture
  Cell = 2,       // a cell of the mode
  Wheel = 3,      // a wheel, a child of the fixture node's "Wheels" folder
  Attribute = 4,  // an attribute of the cell
};

Q_DECLARE_METATYPE(ChildViewType)
