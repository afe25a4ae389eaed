// The data side of the workspace tree's nodes: what a node stands for in the editor records and how
// it takes a new child. The tree nodes combine these with their Qt item classes.
#pragma once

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
