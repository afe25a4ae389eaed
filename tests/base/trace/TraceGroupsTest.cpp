// Tests of the trace group tree: registration, implicit parents, effective switches.
#include <gtest/gtest.h>

#include <string>

#include "base/trace/TraceGroups.h"
#include "platform/CompilerWarnings.h"
#include "support/TestSupport.h"

namespace {

using tv::tracesys::GroupPath;
using tv::tracesys::SplitGroupPath;
using tv::tracesys::TraceFlag;
using tv::tracesys::TraceGroups;

// Registering a known path returns the first id and the same switch address, and the second call's
// default of false leaves the stored own switch on, so the table still holds one group.
TEST(TraceGroupsTest, RegisteringAPathTwiceKeepsIdFlagAndSwitch) {
  TraceGroups groups;
  const TraceFlag* first = nullptr;
  const TraceFlag* second = nullptr;
  const auto id = groups.RegisterTraceGroup("app", first, true);
  EXPECT_EQ(groups.RegisterTraceGroup("app", second, false), id);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(groups.IsEnabled(id));
  EXPECT_EQ(groups.Count(), 1u);
}

// Registering "tw.fixlib.cloud" on an empty table creates each missing ancestor first, root first:
// "tw" is 0, "tw.fixlib" is 1 and the leaf is 2.
TEST(TraceGroupsTest, MissingParentsAreCreatedOffWithConsecutiveIds) {
  TraceGroups groups;
  const TraceFlag* flag = nullptr;
  const auto cloud = groups.RegisterTraceGroup("tw.fixlib.cloud", flag, true);
  ASSERT_EQ(groups.Count(), 3u);
  EXPECT_EQ(cloud, 2u);
  EXPECT_EQ(groups.PathOf(0), "tw");
  EXPECT_EQ(groups.PathOf(1), "tw.fixlib");
  EXPECT_EQ(groups.PathOf(2), "tw.fixlib.cloud");
  // Implicit parents are created with their own switch off; only the registered leaf takes the
  // default passed in.
  EXPECT_FALSE(groups.IsEnabled(0));
  EXPECT_FALSE(groups.IsEnabled(1));
  EXPECT_TRUE(groups.IsEnabled(2));
  // Registering an existing implicit parent returns its id, and its default of true does not turn
  // it on.
  EXPECT_EQ(groups.RegisterTraceGroup("tw", flag, true), 0u);  // the implicit parent, still off
  EXPECT_FALSE(groups.IsEnabled(0));
  EXPECT_EQ(groups.Parent(2), 1u);
  EXPECT_EQ(groups.Parent(0), TraceGroups::kInvalidGroupId);

  const auto localdb = groups.RegisterTraceGroup("tw.fixlib.localdb", flag, true);
  // Children are listed in registration order: cloud (2), then localdb (3).
  EXPECT_EQ(groups.Children(1), (std::vector<std::uint32_t>{cloud, localdb}));
  groups.RegisterTraceGroup("app", flag, true);
  // "app" takes id 4 after localdb's 3, so the roots are 0 and 4.
  EXPECT_EQ(groups.TopLevelGroups(), (std::vector<std::uint32_t>{0u, 4u}));
}

TEST(TraceGroupsTest, EffectiveSwitchNeedsEveryAncestorOn) {
  TraceGroups groups;
  const TraceFlag* fixlib = nullptr;
  const TraceFlag* tw = nullptr;
  const auto fixlibId = groups.RegisterTraceGroup("tw.fixlib", fixlib, true);
  // "tw" already exists as the implicit parent of "tw.fixlib", so this returns its id and hands
  // back its switch.
  const auto twId = groups.RegisterTraceGroup("tw", tw, false);
  // Until the first recomputation every switch counts as on.
  EXPECT_EQ(fixlib->load(), 1);
  // After recomputation an effective switch is on only if the group's own switch and every
  // ancestor's own switch are on; "tw" is off, so both flags read 0.
  groups.RecomputeEffective();
  EXPECT_EQ(tw->load(), 0);
  EXPECT_EQ(fixlib->load(), 0);
  groups.SetEnabled(twId, true);
  EXPECT_EQ(fixlib->load(), 0);  // the own switch alone changes no effective switch
  groups.RecomputeEffective();
  // Once "tw" is on and recomputed, "tw.fixlib" (own switch on) becomes effective.
  EXPECT_EQ(fixlib->load(), 1);
  EXPECT_TRUE(groups.IsEffective(fixlibId));
}

// A group registered after the start-up computation (a static of a library loaded late, a
// group made on first use) gets its effective switch from its ancestors, not the table's "on".
TEST(TraceGroupsTest, GroupsRegisteredAfterTheComputationFollowTheirAncestors) {
  TraceGroups groups;
  const TraceFlag* flag = nullptr;
  groups.RegisterTraceGroup("app", flag, true);
  // Every later registration in this test lands in an already computed table.
  groups.RecomputeEffective();
  const struct {
    const char* path;
    bool defaultEnabled;
    std::uint8_t effective;
  } cases[] = {
      {"tw.fixlib.cloud", true, 0},     // its new parents are off
      {"tw.fixlib.localdb", true, 0},   // its parents exist and are off
      {"app.child", true, 1},           // its parent is on
      {"app.child.grandchild", false, 0},
      {"fresh", true, 1},
      {"fresh.off.leaf", true, 0},
  };
  for (const auto& c : cases) {
    // The effective flag is set at registration from the ancestors: "fresh" is on and has no
    // parent, so it reads 1, but "fresh.off.leaf" creates "fresh.off" off, so the leaf reads 0.
    const auto id = groups.RegisterTraceGroup(c.path, flag, c.defaultEnabled);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->load(), c.effective) << c.path;
    // The own switch always keeps the requested default, whatever the effective flag says.
    EXPECT_EQ(groups.IsEnabled(id), c.defaultEnabled) << c.path;
  }
  EXPECT_FALSE(groups.IsEffective(groups.Find("tw")));
  EXPECT_FALSE(groups.IsEffective(groups.Find("fresh.off")));
  // A flat group has no tree node: its effective switch is its own, which is off.
  EXPECT_FALSE(groups.IsEffective(groups.AddFlatGroup("flat")));
}

TEST(TraceGroupsTest, OddPathsAndUnknownIds) {
  TraceGroups groups;
  const TraceFlag* flag = nullptr;
  // "a..b" splits into "a", an empty component and "b", giving ids 0 ("a"), 1 ("a.") and 2
  // ("a..b").
  const auto id = groups.RegisterTraceGroup("a..b", flag, true);
  EXPECT_EQ(groups.PathOf(1), "a.");
  EXPECT_EQ(groups.PathOf(id), "a..b");
  // The empty path is one empty component, a new root with id 3.
  EXPECT_EQ(groups.RegisterTraceGroup("", flag, true), 3u);
  EXPECT_EQ(groups.PathOf(3), "");
  // An id one past the last group has no path, so PathOf returns "GroupError".
  EXPECT_EQ(groups.PathOf(groups.Count()), "GroupError");
  EXPECT_EQ(SplitGroupPath("").size(), 1u);

  // Three failures are expected: RegisterChild under unknown id 99, Children of unknown id 99, and
  // PopFront on an empty path.
  rw::test::AssertionCounter assertions;
  EXPECT_EQ(groups.RegisterChild(99, "x", flag, true), TraceGroups::kInvalidGroupId);
  // A refused registration sets the caller's switch pointer to null.
  EXPECT_EQ(flag, nullptr);
  EXPECT_TRUE(groups.Children(99).empty());
  GroupPath empty;
  EXPECT_EQ(empty.PopFront(), "");
  EXPECT_EQ(assertions.Failures(), 3u);

  // Id 0 is "a", so its child "c" gets the path "a.c".
  const auto child = groups.RegisterChild(0, "c", flag, true);
  EXPECT_EQ(groups.PathOf(child), "a.c");
}

// Repeats "a." so the path has `depth` components.
std::string DeepPath(std::size_t depth) {
  std::string path = "a";
  // For example, depth 3 gives "a.a.a".
  for (std::size_t i = 1; i < depth; ++i) path += ".a";
  return path;
}

TEST(TraceGroupsTest, PathsOverTheLengthOrDepthLimitAreRefused) {
  TraceGroups groups;
  const TraceFlag* flag = nullptr;
  // A path of exactly kMaxPathDepth components is accepted and makes one node per component, so
  // Count equals the depth.
  const auto deepest = groups.RegisterTraceGroup(DeepPath(TraceGroups::kMaxPathDepth), flag, true);
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(groups.Count(), TraceGroups::kMaxPathDepth);
  EXPECT_EQ(groups.Find(DeepPath(TraceGroups::kMaxPathDepth)), deepest);
  // Ids are given root first, so the third "a" is id 2.
  EXPECT_EQ(groups.Find(DeepPath(3)), 2u);
  EXPECT_EQ(groups.Find("a.b"), TraceGroups::kInvalidGroupId);
  EXPECT_EQ(groups.PathOf(deepest), DeepPath(TraceGroups::kMaxPathDepth));
  groups.RecomputeEffective();
  EXPECT_FALSE(groups.IsEffective(deepest));  // its parents were created off

  rw::test::AssertionCounter assertions;
  // One component too many, far too many, and one byte too long: each is refused with one
  // assertion and a null switch, and nothing is created.
  for (const std::string& path : {DeepPath(TraceGroups::kMaxPathDepth + 1), DeepPath(10000),
                                  std::string(TraceGroups::kMaxPathLength + 1, 'x')}) {
    EXPECT_EQ(groups.RegisterTraceGroup(path, flag, true), TraceGroups::kInvalidGroupId);
    EXPECT_EQ(flag, nullptr);
    EXPECT_EQ(groups.Find(path), TraceGroups::kInvalidGroupId);
  }
  EXPECT_EQ(assertions.Failures(), 3u);
  EXPECT_EQ(groups.Count(), TraceGroups::kMaxPathDepth);
  // A path of exactly kMaxPathLength bytes is still accepted, as the next id, kMaxPathDepth.
  EXPECT_EQ(groups.RegisterTraceGroup(std::string(TraceGroups::kMaxPathLength, 'x'), flag, true),
            TraceGroups::kMaxPathDepth);
}

// The table holds more than kFlagTableSize groups, and the first group's switch address must stay
// the one handed out before the growth.
TEST(TraceGroupsTest, SwitchAddressesStayValidBeyondOneTable) {
  TraceGroups groups;
  const TraceFlag* first = nullptr;
  groups.RegisterTraceGroup("g0", first, true);
  const TraceFlag* flag = nullptr;
  RW_BEGIN_IGNORE_GCC12_RESTRICT
  for (std::size_t i = 1; i < TraceGroups::kFlagTableSize + 10; ++i) {
    groups.RegisterTraceGroup("g" + std::to_string(i), flag, i % 2 == 0);
  }
  RW_END_IGNORE_GCC12_RESTRICT
  const TraceFlag* again = nullptr;
  EXPECT_EQ(groups.RegisterTraceGroup("g0", again, false), 0u);
  EXPECT_EQ(again, first);
  groups.RecomputeEffective();
  // The last index is kFlagTableSize + 9, and its default is on only when that index is even.
  EXPECT_EQ(flag->load(), (TraceGroups::kFlagTableSize + 9) % 2 == 0 ? 1 : 0);
  // "g0" was registered on, and its second registration with false changed nothing.
  EXPECT_EQ(first->load(), 1);
}

}  // namespace
