// The pane base.
#include "editor/panes/FixtureEditorWidget.h"

// The function-local static makes the registration run once, for the first pane built; every later
// pane skips it.
FixtureEditorWidget::FixtureEditorWidget(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {
  // Lets the child-view signal travel through queued connections and signal spies.
  static const int registered = qRegisterMetaType<ChildViewType>("ChildViewType");
  (void)registered;
}

void FixtureEditorWidget::AddChild() {}

void FixtureEditorWidget::RemoveSelectedChild() {}

bool FixtureEditorWidget::InsertItem(Fe::FixtureEditorDataItem*) { return false; }

void FixtureEditorWidget::RequestChildView(ChildViewType type, int index) {
  // The type and index are captured by value, so they are still valid when the queued call runs
  // after the caller has returned.
  QMetaObject::invokeMethod(
      this, [this, type, index] { emit ChildViewSelected(type, index); }, Qt::QueuedConnection);
}

void FixtureEditorWidget::ToParent() { emit GoToParent(0); }

void FixtureEditorWidget::ToGrandParent() { emit GoToParent(1); }
