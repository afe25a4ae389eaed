// The tree of registered trace groups: dotted paths, ids, own switches and effective switches.
#pragma once

#include <array>
#include <atomic>
#include <boost/dynamic_bitset.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::tracesys {

// One group's effective switch. The front end reads it without a lock; it is written under the
// trace-system lock.
using TraceFlag = std::atomic<std::uint8_t>;

// Components of a dotted group path.
class GroupPath {
 public:
  GroupPath() = default;
  explicit GroupPath(std::vector<std::string> components) : mComponents(std::move(components)) {}

  std::size_t size() const { return mComponents.size(); }
  const std::vector<std::string>& Components() const { return mComponents; }
  void PushBack(std::string component) { mComponents.push_back(std::move(component)); }
  // Remove and return the first or last component (an empty path is a reported precondition
  // failure and gives an empty text).
  std::string PopFront();
  std::string PopBack();
  // The components joined with ".".
  std::string Join() const;

 private:
  std::vector<std::string> mComponents;
};

// Splits a dotted path on "." keeping empty components ("" is one empty component).
GroupPath SplitGroupPath(const std::string& path);

// Not thread-safe: the trace system calls it under its lock.
class TraceGroups {
 public:
  static constexpr std::uint32_t kInvalidGroupId = 0xFFFFFFFFu;
  // Effective switches come in tables of this many entries; a table never moves once made.
  static constexpr std::size_t kFlagTableSize = 8192;
  // Longest path text and most components a path may have. Every group keeps its whole path
  // text, so these bound what one registration stores (at most depth times length).
  static constexpr std::size_t kMaxPathLength = 1024;
  static constexpr std::size_t kMaxPathDepth = 64;

  TraceGroups();
  TraceGroups(const TraceGroups&) = delete;
  TraceGroups& operator=(const TraceGroups&) = delete;

  // Registers a dotted path (creating missing parents switched off), stores the address of its
  // effective switch in `flag` and returns its id. An existing path keeps its switches. Before the
  // first RecomputeEffective a new group's effective switch is on, as every group's is; after it,
  // a new group's effective switch is computed from its own and its ancestors'. The work is
  // linear in the path's length. A path over kMaxPathLength or kMaxPathDepth is a reported
  // precondition failure: the result is kInvalidGroupId and a null flag.
  std::uint32_t RegisterTraceGroup(const std::string& path, const TraceFlag*& flag, bool defaultEnabled);
  // The id of an existing path, or kInvalidGroupId; creates nothing.
  std::uint32_t Find(std::string_view path) const;
  // True when the path is within kMaxPathLength and kMaxPathDepth.
  static bool IsAcceptablePath(std::string_view path);
  // Number of components of a dotted path ("" has one).
  static std::size_t PathDepth(std::string_view path);
  // Registers parent path + "." + name. An unknown parent is a reported precondition failure:
  // the result is kInvalidGroupId and a null flag.
  std::uint32_t RegisterChild(std::uint32_t parentGroupId, const std::string& name, const TraceFlag*& flag,
                              bool defaultEnabled);
  // Registers the components below the root; returns the id of the deepest one.
  std::uint32_t AddPath(const GroupPath& components, bool defaultEnabled);
  // Appends a path without a tree node and returns its id.
  std::uint32_t AddFlatGroup(const std::string& path);

  // The group's path, or "GroupError" for an unknown id. The reference is valid until the next
  // registration.
  const std::string& PathOf(std::uint32_t id) const;
  std::string PathCopy(std::uint32_t id) const { return PathOf(id); }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(mPaths.size()); }
  bool IsValidGroupId(std::uint32_t id) const { return id < Count(); }

  // The own switch (false for an unknown id).
  bool IsEnabled(std::uint32_t id) const;
  void SetEnabled(std::uint32_t id, bool on);
  // The effective switch (false for an unknown id).
  bool IsEffective(std::uint32_t id) const;

  // Direct children in creation order; an unknown id is a reported precondition failure.
  std::vector<std::uint32_t> Children(std::uint32_t id) const;
  std::vector<std::uint32_t> TopLevelGroups() const;
  // The parent's id, or kInvalidGroupId for a top-level or unknown group.
  std::uint32_t Parent(std::uint32_t id) const;

  // Sets every effective switch to its own switch and those of all its ancestors.
  void RecomputeEffective();
  // Recomputes the effective switches of the group and its subtree from its parent's effective
  // switch (on for a top-level group).
  void RecomputeSubtree(std::uint32_t id);
  // Recomputes the effective switches of `ids` and their subtrees below a parent state.
  void Propagate(const std::vector<std::uint32_t>& ids, bool parentState);

 private:
  using Node = boost::property_tree::basic_ptree<std::string, std::int32_t>;

  // Registers a path that IsAcceptablePath allows.
  std::uint32_t AddDottedPath(const std::string& path, bool defaultEnabled);
  // Follows the path's components from the root as far as they exist and returns the deepest
  // node reached (the root when none); `rest` receives the offset of the first missing component,
  // or npos when the whole path exists.
  const Node* FindDeepest(std::string_view path, std::size_t& rest) const;
  TraceFlag& FlagOf(std::uint32_t id) const;
  // Makes sure the switch of `id` has a slot.
  void AddFlagSlot(std::uint32_t id);
  std::vector<std::uint32_t> ChildIds(const Node& node) const;

  Node mTree;
  std::map<std::uint32_t, Node*> mNodeLookup;
  std::uint32_t mNextId = 0;
  boost::dynamic_bitset<> mOwnFlags;
  std::vector<std::unique_ptr<std::array<TraceFlag, kFlagTableSize>>> mEffectiveFlags;
  std::vector<std::string> mPaths;
  std::vector<std::uint32_t> mParents;
  // Set by the first RecomputeEffective; from then on new groups get computed effective switches.
  bool mComputed = false;
};

}  // namespace tv::tracesys
