// The pane base.
#include "editor/panes/FixtureEditorWidget.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace {

bool InsideCombo(const QObject* object, const QObject* pane) {
  for (const QObject* up = object->parent(); up != nullptr && up != pane; up = up->parent()) {
    if (qobject_cast<const QComboBox*>(up) != nullptr) return true;
  }
  return false;
}

}  // namespace

FixtureEditorWidget::FixtureEditorWidget(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {
  // Lets the child-view signal travel through queued connections and signal spies.
  static const int registered = qRegisterMetaType<ChildViewType>("ChildViewType");
  (void)registered;
}

void FixtureEditorWidget::AddChild() {}

void FixtureEditorWidget::RemoveSelectedChild() {}

bool FixtureEditorWidget::InsertItem(Fe::FixtureEditorDataItem*) { return false; }

void FixtureEditorWidget::RequestChildView(ChildViewType type, int index) {
  QMetaObject::invokeMethod(
      this, [this, type, index] { emit ChildViewSelected(type, index); }, Qt::QueuedConnection);
}

void FixtureEditorWidget::ToParent() { emit GoToParent(0); }

void FixtureEditorWidget::ToGrandParent() { emit GoToParent(1); }

void FixtureEditorWidget::DetachData() {
  if (mDetached) return;
  mDetached = true;
  // Resetting a view to no model drops its open editors before they can commit.
  // A combo's own popup list holds the combo's texts, not the pane's data, and keeps its model.
  for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
    if (!InsideCombo(view, this)) view->setModel(nullptr);
  }
  setEnabled(false);
}
