// The intrusive list: linking, unlinking by destruction, walks and ownership.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/util/DList.h"
#include "support/TestSupport.h"

namespace {

// Counting live nodes in sLive lets each test see whether a list deleted its items, leaked them or
// deleted them twice.
struct Node : Item {
  static inline int sLive = 0;
  explicit Node(int v) : value(v) { ++sLive; }
  ~Node() override { --sLive; }
  int value;
};

using List = DList<Node>;

// Values from head to tail, checking the links both ways and the list of every item.
std::vector<int> Values(const List& list) {
  // The walk checks, for each node, the back link to the previous node and the List()
  // back-pointer. It then checks the tail and Count, so one call verifies the whole chain.
  std::vector<int> values;
  const Node* prev = nullptr;
  for (Node* n = list.Head(); n != nullptr; n = List::Next(n)) {
    EXPECT_EQ(n->Prev(), prev);
    EXPECT_EQ(n->List(), &list);
    values.push_back(n->value);
    prev = n;
  }
  EXPECT_EQ(list.Tail(), prev);
  EXPECT_EQ(list.Count(), static_cast<int>(values.size()));
  return values;
}

class DListTest : public ::testing::Test {
 protected:
  // sLive is static and outlives each test, so it is reset here. TearDown then requires that every
  // Node created has been destroyed.
  void SetUp() override { Node::sLive = 0; }
  void TearDown() override { EXPECT_EQ(Node::sLive, 0); }
};

TEST_F(DListTest, LinkingKeepsBothDirections) {
  List list;
  auto* a = new Node(1);
  auto* b = new Node(2);
  auto* c = new Node(3);
  list.Append(a);
  list.Append(b);
  list.Append(c);
  // Appending nullptr is ignored, so the list stays 1,2,3.
  list.Append(nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(a->Next(), b);
  EXPECT_EQ(c->Prev(), b);

  // A null neighbour means the end for InsertBefore and the front for InsertAfter. The sequence
  // runs 1,2,3,4, then 0,1,2,3,4, then 0,1,2,5,3,4, then 0,6,1,2,5,3,4.
  list.InsertBefore(new Node(4), nullptr);  // at the end
  list.InsertAfter(new Node(0), nullptr);   // at the front
  list.InsertAfter(new Node(5), b);
  list.InsertBefore(new Node(6), a);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 6, 1, 2, 5, 3, 4}));

  List empty;
  auto* only = new Node(9);
  empty.InsertAfter(only, nullptr);
  EXPECT_EQ(empty.Head(), only);
  EXPECT_EQ(empty.Tail(), only);
  auto* last = new Node(10);
  List other;
  other.InsertBefore(last, nullptr);
  EXPECT_EQ(Values(other), (std::vector<int>{10}));
}

TEST_F(DListTest, ItemInAnotherListIsRefused) {
  List first, second;
  auto* a = new Node(1);
  first.Append(a);
  // Three refused calls each report one assertion failure: appending an item that is already in
  // first, removing an item second does not hold, and inserting next to a neighbour from first.
  // None of them changes either list.
  rw::test::AssertionCounter counter;
  second.Append(a);
  second.Remove(a);
  Node loose(2);
  second.InsertAfter(&loose, a);  // neighbour from another list
  EXPECT_EQ(counter.Failures(), 3u);
  EXPECT_EQ(Values(first), (std::vector<int>{1}));
  EXPECT_EQ(second.Count(), 0);
  EXPECT_EQ(loose.List(), nullptr);
}

TEST_F(DListTest, DestroyingAnItemUnlinksIt) {
  struct Case {
    int destroyed;
    std::vector<int> left;
  };
  // The three cases delete the head, the middle item and the tail, so each unlinking path is
  // covered.
  const Case cases[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}};
  for (const Case& c : cases) {
    List list;
    Node* nodes[] = {new Node(1), new Node(2), new Node(3)};
    for (Node* n : nodes) list.Append(n);
    delete nodes[c.destroyed];
    EXPECT_EQ(Values(list), c.left);
  }
}

TEST_F(DListTest, RemoveDetachesWithoutDeleting) {
  List list;
  auto* a = new Node(1);
  auto* b = new Node(2);
  list.Append(a);
  list.Append(b);
  list.Remove(a);
  EXPECT_EQ(a->List(), nullptr);
  EXPECT_EQ(a->Next(), nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{2}));
  delete a;  // no longer in a list
  list.RemoveAndDelete(b, true);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Head(), nullptr);
}

TEST_F(DListTest, WalkStopsWhenTheFunctionReturnsOne) {
  List list;
  for (int v = 1; v <= 3; ++v) list.Append(new Node(v));
  int calls = 0;
  // Only a return of exactly 1 stops the walk, and ForEach then returns 1. Any other value,
  // including 2, lets the walk finish and return 0.
  EXPECT_EQ(list.ForEach([&](Node*) { return ++calls == 2 ? 1 : 0; }), 1);
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_EQ(list.ForEach([&](Node*) { return ++calls == 2 ? 2 : 0; }), 0);  // only 1 stops
  EXPECT_EQ(calls, 3);

  List empty;
  calls = 0;
  EXPECT_EQ(empty.ForEach([&](Node*) { return ++calls; }), 0);
  EXPECT_EQ(calls, 0);
}

TEST_F(DListTest, WalkGoesOnWhenTheFunctionDeletesTheCurrentItem) {
  struct Case {
    std::vector<int> deleted;  // values whose items the function deletes
    std::vector<int> left;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {}},
      {{1}, {2, 3, 4}},
      {{2, 3}, {1, 4}},
      {{4}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    List list;
    for (int v = 1; v <= 4; ++v) list.Append(new Node(v));
    std::vector<int> visited;
    // Every item is visited even when the current one is deleted, so the walk must find the next
    // item before it calls the function.
    EXPECT_EQ(list.ForEach([&](Node* n) {
      visited.push_back(n->value);
      if (std::find(c.deleted.begin(), c.deleted.end(), n->value) != c.deleted.end()) delete n;
      return 0;
    }),
              0);
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Values(list), c.left);
  }
}

TEST_F(DListTest, WalkGoesOnWhenTheFunctionRemovesTheCurrentItem) {
  List list;
  for (int v = 1; v <= 3; ++v) list.Append(new Node(v));
  Node* third = list.Tail();
  std::vector<int> visited;
  list.ForEach([&](Node* n) {
    visited.push_back(n->value);
    // Node 3 is only detached, so it stays alive (sLive 1) and is deleted by hand below.
    list.RemoveAndDelete(n, n->value != 3);  // delete 1 and 2, only detach 3
    return 0;
  });
  EXPECT_EQ(visited, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(Node::sLive, 1);
  EXPECT_EQ(third->List(), nullptr);
  delete third;
}

TEST_F(DListTest, OwningListDeletesItsItemsOtherListsDetachThem) {
  {
    // A default-constructed list owns its items and deletes them when it is destroyed.
    List owning;
    for (int v = 1; v <= 3; ++v) owning.Append(new Node(v));
  }
  EXPECT_EQ(Node::sLive, 0);

  Node a(1), b(2);
  {
    // Passing false makes the list non-owning. RemoveAll then clears the links of every item
    // without deleting any.
    List viewer(false);
    viewer.Append(&a);
    viewer.Append(&b);
    viewer.RemoveAll();
    EXPECT_EQ(viewer.Count(), 0);
    EXPECT_EQ(a.List(), nullptr);
    EXPECT_EQ(a.Next(), nullptr);
    EXPECT_EQ(b.Prev(), nullptr);
    viewer.Append(&a);  // left in the list when it goes away
  }
  EXPECT_EQ(a.List(), nullptr);  // detached, so destroying a later touches no dead list

  List owning;
  owning.Append(new Node(1));
  owning.Append(new Node(2));
  // RemoveAll on an owning list deletes its two nodes, leaving only the stack nodes a and b alive.
  owning.RemoveAll();
  EXPECT_EQ(Node::sLive, 2);  // only a and b
  EXPECT_EQ(owning.Count(), 0);
}

}  // namespace
