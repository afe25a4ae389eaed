// The trace group tree: registration of dotted paths and the computation of effective switches.
#include "base/trace/TraceGroups.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include "platform/Assert.h"

namespace tv::tracesys {

namespace {
const std::string& GroupErrorPath() {
  static const std::string path = "GroupError";
  return path;
}
}  // namespace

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

std::string GroupPath::Join() const { return boost::algorithm::join(mComponents, "."); }

GroupPath SplitGroupPath(const std::string& path) {
  std::vector<std::string> components;
  boost::algorithm::split(components, path, boost::algorithm::is_any_of("."));
  return GroupPath(std::move(components));
}

TraceGroups::TraceGroups() { AddFlagSlot(0); }

void TraceGroups::AddFlagSlot(std::uint32_t id) {
  if (id / kFlagTableSize < mEffectiveFlags.size()) return;
  // A further table of switches, all on; the earlier tables never move, so the addresses handed
  // out stay valid.
  mEffectiveFlags.push_back(std::make_unique<std::array<TraceFlag, kFlagTableSize>>());
  for (TraceFlag& flag : *mEffectiveFlags.back()) flag.store(1, std::memory_order_relaxed);
}

TraceFlag& TraceGroups::FlagOf(std::uint32_t id) const {
  return (*mEffectiveFlags[id / kFlagTableSize])[id % kFlagTableSize];
}

std::uint32_t TraceGroups::RegisterTraceGroup(const std::string& path, const TraceFlag*& flag,
                                              bool defaultEnabled) {
  const std::uint32_t id = AddPath(SplitGroupPath(path), defaultEnabled);
  flag = IsValidGroupId(id) ? &FlagOf(id) : nullptr;
  return id;
}

std::uint32_t TraceGroups::RegisterChild(std::uint32_t parentGroupId, const std::string& name,
                                         const TraceFlag*& flag, bool defaultEnabled) {
  if (!RW_ASSERT_MSG(IsValidGroupId(parentGroupId), "IsValidGroupId(parentGroupId)")) {
    flag = nullptr;
    return kInvalidGroupId;
  }
  return RegisterTraceGroup(PathOf(parentGroupId) + "." + name, flag, defaultEnabled);
}

TraceGroups::Node* TraceGroups::FindDeepest(const GroupPath& components, GroupPath& found,
                                            GroupPath& missing) {
  Node* node = &mTree;
  std::size_t index = 0;
  for (; index < components.size(); ++index) {
    const auto it = node->find(components.Components()[index]);
    if (it == node->not_found()) break;
    node = &it->second;
    found.PushBack(components.Components()[index]);
  }
  for (; index < components.size(); ++index) missing.PushBack(components.Components()[index]);
  return node;
}

std::uint32_t TraceGroups::AddPath(GroupPath components, bool defaultEnabled) {
  GroupPath prefix;
  GroupPath missing;
  Node* node = FindDeepest(components, prefix, missing);
  if (missing.size() == 0) {
    return node == &mTree ? kInvalidGroupId : static_cast<std::uint32_t>(node->data());
  }
  std::uint32_t parent = node == &mTree ? kInvalidGroupId : static_cast<std::uint32_t>(node->data());
  std::uint32_t id = kInvalidGroupId;
  while (missing.size() > 0) {
    std::string key = missing.PopFront();
    prefix.PushBack(key);
    RW_ASSERT_MSG(node->find(key) == node->not_found(), "it == node->not_found()");
    id = mNextId++;
    AddFlagSlot(id);
    mPaths.push_back(prefix.Join());
    mOwnFlags.push_back(false);
    mParents.push_back(parent);
    auto it = node->push_back(Node::value_type(key, Node(static_cast<std::int32_t>(id))));
    node = &it->second;
    mNodeLookup.emplace(id, node);
    parent = id;
  }
  mOwnFlags[id] = defaultEnabled;
  return id;
}

std::uint32_t TraceGroups::AddFlatGroup(const std::string& path) {
  const std::uint32_t id = mNextId++;
  AddFlagSlot(id);
  mPaths.push_back(path);
  mOwnFlags.push_back(false);
  mParents.push_back(kInvalidGroupId);
  return id;
}

const std::string& TraceGroups::PathOf(std::uint32_t id) const {
  if (!IsValidGroupId(id)) return GroupErrorPath();
  return mPaths[id];
}

bool TraceGroups::IsEnabled(std::uint32_t id) const { return IsValidGroupId(id) && mOwnFlags[id]; }

void TraceGroups::SetEnabled(std::uint32_t id, bool on) {
  if (!RW_ASSERT(IsValidGroupId(id))) return;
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
  if (!RW_ASSERT_MSG(it != mNodeLookup.end(), "it != mNodeLookup.end()")) return {};
  return ChildIds(*it->second);
}

std::vector<std::uint32_t> TraceGroups::TopLevelGroups() const { return ChildIds(mTree); }

std::uint32_t TraceGroups::Parent(std::uint32_t id) const {
  return IsValidGroupId(id) ? mParents[id] : kInvalidGroupId;
}

void TraceGroups::RecomputeEffective() { Propagate(TopLevelGroups(), true); }

void TraceGroups::Propagate(const std::vector<std::uint32_t>& ids, bool parentState) {
  for (const std::uint32_t id : ids) {
    const bool effective = mOwnFlags[id] && parentState;
    FlagOf(id).store(effective ? 1 : 0, std::memory_order_relaxed);
    Propagate(Children(id), effective);
  }
}

}  // namespace tv::tracesys
