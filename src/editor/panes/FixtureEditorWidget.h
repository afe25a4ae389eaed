// FixtureEditorWidget: the base of every editor pane (fixture, mode, cell, attributes, wheel). A
// pane tells the workspace through its signals that data or a node label changed, that a child
// should be opened or that the user wants to go back up; the main window's keys and the paste
// action reach it through the three virtual operations.
#pragma once

#include <QWidget>

#include "editor/panes/ChildViewType.h"

namespace Fe {
class FixtureEditorDataItem;
}

class FixtureEditorWidget : public QWidget {
  Q_OBJECT

 public:
  // A plain child widget (no window flags).
  explicit FixtureEditorWidget(QWidget* parent = nullptr);

  // Ctrl with the plus key: add a child of the shown item. Does nothing here.
  virtual void AddChild();
  // Ctrl with the minus key: remove the selected child. Does nothing here.
  virtual void RemoveSelectedChild();
  // A pasted item: true when the pane has taken it into its data (and owns it from then on);
  // false, as here, leaves the item to the caller.
  virtual bool InsertItem(Fe::FixtureEditorDataItem* item);

  // The data the pane shows was moved or removed behind it (a tree action deleted, pasted or
  // duplicated a node): from now on the pane reads and writes none of it. Its item views lose their
  // models (open cell editors close without writing) and its controls are disabled; the panes'
  // operations check IsDetached() and do nothing. The main window replaces the pane next time.
  void DetachData();
  bool IsDetached() const { return mDetached; }

 signals:
  void DataChanged();
  void UpdateNodeText();
  void ChildViewSelected(ChildViewType type, int index);
  void GoToParent(int level);
  // An edit the pane did not take; the text says what and why, for the user.
  void Refused(const QString& reason);

 protected:
  // Emits ChildViewSelected once control is back in the event loop: the answer replaces (and
  // destroys) this pane, which must not happen inside the pane's own handler. Nothing is sent
  // when the pane is gone by then.
  void RequestChildView(ChildViewType type, int index);

 public slots:
  // Emit GoToParent(0) and GoToParent(1).
  void ToParent();
  void ToGrandParent();

 private:
  bool mDetached = false;
};
