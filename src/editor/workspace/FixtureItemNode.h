// The data side of the workspace tree's nodes: what a node stands for in the editor records and how
// it takes a new child. The tree nodes combine these with their Qt item classes.
#pragma once

#include <QObject>
#include <QStandardItem>

#include "fixture/FixtureClass.h"

class FixtureEditorWidget;
class QWidget;

namespace Fe {
class AbstractViewData;
}

// The root of the node data classes.
class NodeData {
 public:
  virtual ~NodeData() = default;
};

// A node that stands for an editor item (not owned, may be null).
class FixtureNodeData : public NodeData {
 public:
  explicit FixtureNodeData(Fe::AbstractViewData* item = nullptr) : mItem(item) {}
  // The editor item the node shows, or null.
  virtual Fe::AbstractViewData* GetData() const { return mItem; }

 protected:
  Fe::AbstractViewData* mItem;
};

// The base of every node below a fixture.
class FixtureItemNode : public FixtureNodeData {
 public:
  using FixtureNodeData::FixtureNodeData;
  // Adds a child: given an item, first puts it into the node's editor data (taking it over), then
  // adds the tree row of the new last child; given none, only adds the tree row. Does nothing here.
  virtual void AddChildItem(Fe::AbstractViewData* item) { (void)item; }
};

// The base of the entries directly under the tree's "Fixtures" item.
class WorkspaceEntry : public QStandardItem {
 public:
  using QStandardItem::QStandardItem;
  // The entry's text.
  virtual QString Label() const = 0;
  // The held fixture class, or null.
  virtual kel::FixtureClass* GetFixtureClass() const = 0;
  // Holds the new class (a reference is added) in place of the old one (released).
  virtual void SetFixtureClass(kel::FixtureClass* fixtureClass) = 0;
  // A text report on the entry.
  virtual QString Report() = 0;
};

// The part of a node that has an editor pane: makes the pane and reacts to its signals, which the
// main window connects to the two slots.
class ViewAbleWorkspaceNode : public QObject {
  Q_OBJECT

 public:
  // The node's new pane, a child of parent (the caller owns and replaces it).
  virtual FixtureEditorWidget* CreateEditor(QWidget* parent) = 0;
  // Writes node-held values back into the editor records. Does nothing here.
  virtual void StoreAttrState() {}

 public slots:
  // The pane changed the data: rebuild what the node shows of it. Does nothing here.
  virtual void OnDataChanged() {}
  // The pane changed a name or count: set the node's text again. Does nothing here.
  virtual void OnNodeTextChanged() {}
};
