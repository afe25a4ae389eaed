// The trace group tree: registration of dotted paths and the computation of effective switches.
#include "base/trace/TraceGroups.h"

#include "platform/Assert.h"
#include "platform/CompilerWarnings.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <utility>

namespace tv::tracesys {

namespace {
// A function-local static, so the reference PathOf hands out for an unknown id stays valid for the
// rest of the program.
const std::string& GroupErrorPath() {
  static const std::string path = "GroupError";
  return path;
}
}  // namespace

// Erasing the front shifts every remaining component down one place, so the cost grows with the
// number of components.
std::string GroupPath::PopFront() {
  if (!RW_ASSERT_MSG(size() > 0, "size() > 0")) return {};
  std::string first = std::move(mComponents.front());
  mComponents.erase(mComponents.begin());
  return first;
}

std::string GroupPath::PopBack() {
  if (!RW_ASSERT_MSG(size() >= 1, "size() >= 1")) return {};
  std::string last = std::move(mComponents.back());
  mComponents.pop_back();
  return last;
}

RW_BEGIN_IGNORE_GCC12_RESTRICT
std::string GroupPath::Join() const { return boost::algorithm::join(mComponents, "."); }
RW_END_IGNORE_GCC12_RESTRICT

GroupPath SplitGroupPath(const std::string& path) {
  std::vector<std::string> components;
  // The is_any_of split keeps empty tokens, so "a..b" gives three components: "a", "" and "b".
  boost::algorithm::split(components, path, boost::algorithm::is_any_of("."));
  return GroupPath(std::move(components));
}

// Table 0 exists from the start, so ids 0 to 8191 have slots before any registration.
TraceGroups::TraceGroups() { AddFlagSlot(0); }

void TraceGroups::AddFlagSlot(std::uint32_t id) {
  // Both callers hand out ids one by one from mNextId, so a new table is needed only when an id
  // reaches the next multiple of kFlagTableSize. For example, id 8192 gives 8192 / 8192 = 1, which
  // is not below a size of 1, so a second table is made.
  if (id / kFlagTableSize < mEffectiveFlags.size()) return;
  // A further table of switches, all on; the earlier tables never move, so the addresses handed
  // out stay valid.
  mEffectiveFlags.push_back(std::make_unique<std::array<TraceFlag, kFlagTableSize>>());
  // New slots start on, so before the first RecomputeEffective every group records.
  for (TraceFlag& flag : *mEffectiveFlags.back()) flag.store(1, std::memory_order_relaxed);
}

TraceFlag& TraceGroups::FlagOf(std::uint32_t id) const {
  // For example, id 8200 is entry 8 of table 1.
  return (*mEffectiveFlags[id / kFlagTableSize])[id % kFlagTableSize];
}

std::uint32_t TraceGroups::RegisterTraceGroup(const std::string& path, const TraceFlag*& flag,
                                              bool defaultEnabled) {
  // The flag is cleared first, so every early return leaves it null.
  flag = nullptr;
  if (!RW_ASSERT_MSG(IsAcceptablePath(path), "IsAcceptablePath(path)")) return kInvalidGroupId;
  const std::uint32_t id = AddDottedPath(path, defaultEnabled);
  if (IsValidGroupId(id)) flag = &FlagOf(id);
  return id;
}

std::uint32_t TraceGroups::RegisterChild(std::uint32_t parentGroupId, const std::string& name,
                                         const TraceFlag*& flag, bool defaultEnabled) {
  if (!RW_ASSERT_MSG(IsValidGroupId(parentGroupId), "IsValidGroupId(parentGroupId)")) {
    flag = nullptr;
    return kInvalidGroupId;
  }
  // A name containing dots adds several levels: parent "net" and name "tcp.rx" register
  // "net.tcp.rx", creating "net.tcp" too if it is missing.
  return RegisterTraceGroup(PathOf(parentGroupId) + "." + name, flag, defaultEnabled);
}

std::size_t TraceGroups::PathDepth(std::string_view path) {
  // For example, "a.b.c" has two dots and so three components.
  return 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '.'));
}

bool TraceGroups::IsAcceptablePath(std::string_view path) {
  return path.size() <= kMaxPathLength && PathDepth(path) <= kMaxPathDepth;
}

// One key string is reused for every component instead of a new one per lookup. For example, with
// "a.b" in the tree, the path "a.b.c" follows "a" and "b", misses "c", sets rest to 4 and returns
// the node of "a.b".
const TraceGroups::Node* TraceGroups::FindDeepest(std::string_view path, std::size_t& rest) const {
  const Node* node = &mTree;
  std::string key;
  for (std::size_t begin = 0;;) {
    // find returns npos for the last component, and min turns that into the path's end.
    const std::size_t end = std::min(path.find('.', begin), path.size());
    key.assign(path.substr(begin, end - begin));
    const auto it = node->find(key);
    if (it == node->not_found()) {
      rest = begin;
      return node;
    }
    node = &it->second;
    if (end == path.size()) break;
    begin = end + 1;
  }
  // npos tells the caller that every component exists.
  rest = std::string_view::npos;
  return node;
}

std::uint32_t TraceGroups::Find(std::string_view path) const {
  if (!IsAcceptablePath(path)) return kInvalidGroupId;
  std::size_t rest = 0;
  const Node* node = FindDeepest(path, rest);
  // A node's data is the id it was given when it was created.
  return rest == std::string_view::npos ? static_cast<std::uint32_t>(node->data()) : kInvalidGroupId;
}

std::uint32_t TraceGroups::AddPath(const GroupPath& components, bool defaultEnabled) {
  const std::string path = components.Join();
  // An empty GroupPath joins to "", which IsAcceptablePath allows, so the size is checked on its
  // own.
  if (!RW_ASSERT_MSG(components.size() > 0 && IsAcceptablePath(path), "IsAcceptablePath(path)")) {
    return kInvalidGroupId;
  }
  return AddDottedPath(path, defaultEnabled);
}

// Walks the path once: existing nodes are followed, then every missing component becomes a new
// group whose path text is the prefix of `path` up to it.
std::uint32_t TraceGroups::AddDottedPath(const std::string& path, bool defaultEnabled) {
  std::size_t begin = 0;
  // The tree is this object's own; FindDeepest is const only so that Find can share it.
  Node* node = const_cast<Node*>(FindDeepest(path, begin));
  if (begin == std::string::npos) return static_cast<std::uint32_t>(node->data());  // keeps its switch
  // When nothing of the path exists, the deepest node is the root, and the first new group gets no
  // parent.
  std::uint32_t id = node == &mTree ? kInvalidGroupId : static_cast<std::uint32_t>(node->data());
  // The first new group is the topmost new one, so recomputing its subtree reaches every group
  // made here.
  const std::uint32_t firstNew = mNextId;
  while (true) {
    const std::size_t end = std::min(path.find('.', begin), path.size());
    std::string key = path.substr(begin, end - begin);
    // FindDeepest stopped at a missing key, and each later node is new and has no children, so the
    // key is always absent here.
    RW_ASSERT_MSG(node->find(key) == node->not_found(), "it == node->not_found()");
    const std::uint32_t parent = id;
    // mPaths, mOwnFlags, mParents and the flag slots grow together, so one id indexes all of them.
    // For example, "a.b.c" in an empty tree gets ids 0, 1 and 2, with paths "a", "a.b" and "a.b.c"
    // and parents none, 0 and 1.
    id = mNextId++;
    AddFlagSlot(id);
    mPaths.push_back(path.substr(0, end));
    mOwnFlags.push_back(false);
    mParents.push_back(parent);
    // push_back appends, so Children lists groups in creation order; the id is stored as the
    // node's data for Find and ChildIds.
    node = &node->push_back(Node::value_type(std::move(key), Node(static_cast<std::int32_t>(id))))->second;
    mNodeLookup.emplace(id, node);
    if (end == path.size()) break;
    begin = end + 1;
  }
  // Only the deepest component takes defaultEnabled; the parents created on the way stay off.
  mOwnFlags[id] = defaultEnabled;
  // After the start-up computation a new slot's "on" would let the group record although an
  // ancestor is off.
  if (mComputed) RecomputeSubtree(firstNew);
  return id;
}

// A flat group has no tree node and no mNodeLookup entry, so Find never returns it and
// RecomputeSubtree takes its flat branch.
std::uint32_t TraceGroups::AddFlatGroup(const std::string& path) {
  const std::uint32_t id = mNextId++;
  AddFlagSlot(id);
  mPaths.push_back(path);
  mOwnFlags.push_back(false);
  mParents.push_back(kInvalidGroupId);
  if (mComputed) RecomputeSubtree(id);
  return id;
}

const std::string& TraceGroups::PathOf(std::uint32_t id) const {
  if (!IsValidGroupId(id)) return GroupErrorPath();
  return mPaths[id];
}

bool TraceGroups::IsEnabled(std::uint32_t id) const { return IsValidGroupId(id) && mOwnFlags[id]; }

void TraceGroups::SetEnabled(std::uint32_t id, bool on) {
  if (!RW_ASSERT(IsValidGroupId(id))) return;
  // Only the own switch changes; the effective switch keeps its value until RecomputeEffective or
  // RecomputeSubtree runs.
  mOwnFlags[id] = on;
}

bool TraceGroups::IsEffective(std::uint32_t id) const {
  return IsValidGroupId(id) && FlagOf(id).load(std::memory_order_relaxed) != 0;
}

std::vector<std::uint32_t> TraceGroups::ChildIds(const Node& node) const {
  std::vector<std::uint32_t> ids;
  ids.reserve(node.size());
  for (const auto& child : node) ids.push_back(static_cast<std::uint32_t>(child.second.data()));
  return ids;
}

std::vector<std::uint32_t> TraceGroups::Children(std::uint32_t id) const {
  const auto it = mNodeLookup.find(id);
  // A flat group has no entry here, so asking for its children fails this check.
  if (!RW_ASSERT_MSG(it != mNodeLookup.end(), "it != mNodeLookup.end()")) return {};
  return ChildIds(*it->second);
}

std::vector<std::uint32_t> TraceGroups::TopLevelGroups() const { return ChildIds(mTree); }

std::uint32_t TraceGroups::Parent(std::uint32_t id) const {
  return IsValidGroupId(id) ? mParents[id] : kInvalidGroupId;
}

void TraceGroups::RecomputeEffective() {
  mComputed = true;
  // Top-level groups have no parent, so they start from "on". Flat groups are not in the tree and
  // keep whatever effective switch they already have.
  Propagate(TopLevelGroups(), true);
}

void TraceGroups::RecomputeSubtree(std::uint32_t id) {
  if (!RW_ASSERT(IsValidGroupId(id))) return;
  if (!mNodeLookup.contains(id)) {  // a flat group has no parent and no children
    FlagOf(id).store(mOwnFlags[id] ? 1 : 0, std::memory_order_relaxed);
    return;
  }
  const std::uint32_t parent = Parent(id);
  // If the parent is effectively off, the whole subtree ends off whatever the own switches say.
  Propagate({id}, parent == kInvalidGroupId || IsEffective(parent));
}

void TraceGroups::Propagate(const std::vector<std::uint32_t>& ids, bool parentState) {
  // Depth first with a stack of its own, so a deep tree costs no call depth.
  std::vector<std::pair<std::uint32_t, bool>> pending;
  // The ids are pushed in reverse, so the first id is popped first.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) pending.emplace_back(*it, parentState);
  while (!pending.empty()) {
    const auto [id, state] = pending.back();
    pending.pop_back();
    // For example, an own switch that is on under an ancestor chain that is off gives off, and its
    // children inherit that off.
    const bool effective = mOwnFlags[id] && state;
    FlagOf(id).store(effective ? 1 : 0, std::memory_order_relaxed);
    const auto it = mNodeLookup.find(id);
    if (!RW_ASSERT_MSG(it != mNodeLookup.end(), "it != mNodeLookup.end()")) continue;
    const Node& node = *it->second;
    // Children are pushed in reverse, so they are visited in creation order.
    for (auto child = node.rbegin(); child != node.rend(); ++child) {
      pending.emplace_back(static_cast<std::uint32_t>(child->second.data()), effective);
    }
  }
}

}  // namespace tv::tracesys
