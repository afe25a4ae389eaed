// The JSON kit's shared values: copies and the objects and arrays that get<> hands out share their
// parent's values until one side is written, yet behave as independent values: a write through
// any handle changes that handle only, and a handle stays valid after its parent is gone.
#include "platform/jsonxx/Jsonxx.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/JsonxxTestSupport.h"

namespace jsonxx {
namespace {

using jsonxx::test::Parsed;

const char* const kText = R"({"o": {"k": 1, "n": {"d": 2}}, "a": [1, {"e": 3}]})";

// A parent and handles taken from it: a member, a member of that member, an array member and an
// object element of that array.
struct Handles {
  Object parent = Parsed(kText);
  Object member = parent.get<Object>("o");
  Object nested = member.get<Object>("n");
  Array array = parent.get<Array>("a");
  Object element = array.get<Object>(1);

  std::map<std::string, std::string> Texts() const {
    Object wrapped;
    wrapped.import("array", array);
    return {{"parent", parent.json()},
            {"member", member.json()},
            {"nested", nested.json()},
            {"array", wrapped.json()},
            {"element", element.json()}};
  }
};

// Each row writes through one handle: that handle's text changes, every other one stays as it was.
TEST(JsonxxSharing, AWriteChangesOnlyTheHandleWrittenThrough) {
  struct Row {
    std::string written;
    std::function<void(Handles&)> write;
  };
  const std::vector<Row> rows = {
      {"member", [](Handles& h) { h.member.import("k", 9); }},
      {"member", [](Handles& h) { h.member << "z" << true; }},
      {"nested", [](Handles& h) { h.nested.import("d", "changed"); }},
      {"array", [](Handles& h) { h.array << 5; }},
      {"element", [](Handles& h) { h.element.import("e", Null{}); }},
      {"parent", [](Handles& h) { h.parent.import("o", 0); }},
      {"parent", [](Handles& h) { h.parent.import("x", 1); }},
      {"parent", [](Handles& h) { EXPECT_TRUE(h.parent.parse(R"({"o": {}})")); }},
      {"parent", [](Handles& h) { h.parent = Object(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    Handles handles;
    const auto before = handles.Texts();
    row.write(handles);
    const auto after = handles.Texts();
    for (const auto& [name, text] : before) {
      if (name == row.written) {
        EXPECT_NE(after.at(name), text) << name;
      } else {
        EXPECT_EQ(after.at(name), text) << name;
      }
    }
  }
}

// Copies of a handle, and a second view of the same member, are independent of each other too.
TEST(JsonxxSharing, CopiesAndRepeatedViewsAreIndependent) {
  const Object parent = Parsed(kText);
  Object first = parent.get<Object>("o");
  Object second = parent.get<Object>("o");
  Object copy = first;
  first.import("k", 2);
  copy.import("k", 3);
  EXPECT_DOUBLE_EQ(first.get<Number>("k"), 2.0);
  EXPECT_DOUBLE_EQ(copy.get<Number>("k"), 3.0);
  EXPECT_DOUBLE_EQ(second.get<Number>("k"), 1.0);
  EXPECT_DOUBLE_EQ(parent.get<Object>("o").get<Number>("k"), 1.0);
}

// Handles keep what they see alive: views of a temporary, of a parent that is gone, and views
// of such views stay readable and writable.
TEST(JsonxxSharing, ViewsOutliveTheirParent) {
  const Object fromTemporary = Parsed(kText).get<Object>("o");
  EXPECT_DOUBLE_EQ(fromTemporary.get<Object>("n").get<Number>("d"), 2.0);

  Object nested;
  Array array;
  {
    Object member;
    {
      const Object parent = Parsed(kText);
      member = parent.get<Object>("o");
      array = parent.get<Array>("a");
    }
    nested = member.get<Object>("n");
    member.import("k", 5);  // alone on the tree but for the nested view: copies first
    EXPECT_DOUBLE_EQ(member.get<Number>("k"), 5.0);
  }
  nested.import("d", 7);  // the last handle on the old tree writes in place
  array << "appended";
  EXPECT_DOUBLE_EQ(nested.get<Number>("d"), 7.0);
  EXPECT_EQ(array.size(), 3u);
  EXPECT_DOUBLE_EQ(array.get<Object>(1).get<Number>("e"), 3.0);
}

// Values handed back into their own tree: what is put in is the value as it was, and the
// handle it came from (moved or not) stays usable.
TEST(JsonxxSharing, ImportingFromTheSameTreeTakesTheValueAsItWas) {
  Object parent = Parsed(kText);
  parent.import("self", parent);
  EXPECT_EQ(parent.get<Object>("self").json(), Parsed(kText).json());

  Object view = parent.get<Object>("o");
  parent.import("moved", std::move(view));
  EXPECT_EQ(parent.get<Object>("moved").json(), parent.get<Object>("o").json());
  EXPECT_TRUE(view.empty());
  view.import("fresh", 1);
  EXPECT_EQ(view.size(), 1u);
  EXPECT_FALSE(parent.get<Object>("o").has<Number>("fresh"));
}

// Building hands temporaries and moved values over; what was moved from is left empty and usable.
TEST(JsonxxSharing, BuildingTakesMovedValuesOver) {
  Object inner;
  inner << "k" << 1;
  Array list;
  list << "x";
  Object outer;
  outer << "in" << std::move(inner) << "list" << std::move(list);
  EXPECT_TRUE(inner.empty());
  EXPECT_TRUE(list.empty());
  inner << "again" << 2;
  list << 3;
  EXPECT_EQ(outer.json(), "{\n  \"in\": {\n    \"k\": 1\n  },\n  \"list\": [\n    \"x\"\n  ]\n}");
}

// Parsing keeps members in name order whatever their order in the text; a repeated name keeps
// its last value.
TEST(JsonxxSharing, ParsedMembersAreSortedAndTheLastRepeatWins) {
  const Object o = Parsed(R"({"b": 1, "a": 2, "c": 3, "a": 4, "B": 5})");
  EXPECT_EQ(o.json(), "{\n  \"B\": 5,\n  \"a\": 4,\n  \"b\": 1,\n  \"c\": 3\n}");
}

// Handles on one tree used from several threads, each writing its own copy.
TEST(JsonxxSharing, HandlesOnOneTreeMayBeWrittenFromSeveralThreads) {
  const Object parent = Parsed(kText);
  std::vector<std::thread> threads;
  std::vector<double> seen(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&parent, &seen, t] {
      for (int i = 0; i < 200; ++i) {
        Object member = parent.get<Object>("o");
        Object copy = member;
        member.import("k", t);
        seen[t] += member.get<Number>("k") + copy.get<Number>("k");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_DOUBLE_EQ(seen[t], 200.0 * (t + 1)) << t;
  EXPECT_EQ(parent.json(), Parsed(kText).json());
}

}  // namespace
}  // namespace jsonxx
