// The kit's flat read-only document beside its counted tree: the same presence tests, values and
// messages, and the same verdict on every text, well-formed or hostile. Both parse a compacted
// form of the text, so the verdicts are also checked against nlohmann-json reading the text as
// it was given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/JsonxxTestSupport.h"
#include "platform/jsonxx/Jsonxx.h"

namespace jsonxx {
namespace {

FlatDocument FlatParsed(const std::string& text) {
  FlatDocument document;
  std::string error;
  EXPECT_TRUE(document.parse(text, &error)) << error;
  return document;
}

// The message of a get that throws, or "" when it does not.
template <class Get>
std::string Thrown(Get get) {
  try {
    get();
  } catch (const tvv::XJson& failure) {
    return failure.what();
  }
  return "";
}

TEST(JsonxxFlat, AnswersAsTheTreeDoes) {
  const std::string text =
      R"({"n": 5, "s": "5", "b": true, "z": null, "o": {"k": [1, "x"]}, "a": [3, {"m": false}], "n": 6})";
  const Object tree = test::Parsed(text);
  const FlatDocument document = FlatParsed(text);
  const FlatObject flat = document.root();
  for (const char* key : {"n", "s", "b", "z", "o", "a", "missing"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(flat.has<Number>(key), tree.has<Number>(key));
    EXPECT_EQ(flat.has<String>(key), tree.has<String>(key));
    EXPECT_EQ(flat.has<Boolean>(key), tree.has<Boolean>(key));
    EXPECT_EQ(flat.has<Null>(key), tree.has<Null>(key));
    EXPECT_EQ(flat.has<FlatObject>(key), tree.has<Object>(key));
    EXPECT_EQ(flat.has<FlatArray>(key), tree.has<Array>(key));
    EXPECT_EQ(Thrown([&] { flat.get<Number>(key); }), Thrown([&] { tree.get<Number>(key); }));
    EXPECT_EQ(Thrown([&] { flat.get<FlatObject>(key); }), Thrown([&] { tree.get<Object>(key); }));
    EXPECT_EQ(Thrown([&] { flat.get<FlatArray>(key); }), Thrown([&] { tree.get<Array>(key); }));
  }
  // A repeated name: the later value counts.
  EXPECT_DOUBLE_EQ(flat.get<Number>("n"), 6.0);
  EXPECT_EQ(flat.get<String>("s"), "5");
  EXPECT_TRUE(flat.get<Boolean>("b"));
  const FlatArray inner = flat.get<FlatObject>("o").get<FlatArray>("k");
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_DOUBLE_EQ(inner.get<Number>(0), 1.0);
  EXPECT_EQ(inner.get<String>(1), "x");
  const FlatArray array = flat.get<FlatArray>("a");
  const Array treeArray = tree.get<Array>("a");
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(array.has<FlatObject>(i), treeArray.has<Object>(i));
    EXPECT_EQ(Thrown([&] { array.get<String>(i); }), Thrown([&] { treeArray.get<String>(i); }));
  }
  EXPECT_FALSE(array.get<FlatObject>(1).get<Boolean>("m"));
  // A long member name is cut in the message as the tree cuts it.
  const std::string longName(100, 'q');
  EXPECT_EQ(Thrown([&] { flat.get<Number>(longName); }), Thrown([&] { tree.get<Number>(longName); }));
}

TEST(JsonxxFlat, ViewsStayValidWhenTheDocumentMoves) {
  FlatDocument first = FlatParsed(R"({"list": [{"name": "a long text that is not kept inline"}]})");
  const FlatArray list = first.root().get<FlatArray>("list");
  FlatDocument moved = std::move(first);
  EXPECT_EQ(list.get<FlatObject>(0).get<String>("name"), "a long text that is not kept inline");
  EXPECT_EQ(moved.root().get<FlatArray>("list").size(), 1u);
}

// Every text gets the same verdict from the tree, the flat document and nlohmann-json reading the
// text as given, and the tree and the flat document give the same reason. The cases aim at the
// compaction: blanks that separate words, blanks inside texts, escapes and the byte-order mark.
TEST(JsonxxFlat, EveryTextGetsTheVerdictOfTheTextAsGiven) {
  const std::vector<std::string> texts = {
      R"({"a": [1 2]})",
      R"({"a": [1, 2]})",
      R"({"a": tr ue})",
      R"({"a": true false})",
      R"({"a": 1 .5})",
      R"({"a": - 1})",
      R"({"a": 1e 5})",
      R"({"a" : "x  y" , "b":[ ]})",
      "{\"a\":\t\"tab\\tinside\"\r\n}",
      R"({"a": "quote \" inside", "b": "back\\", "c": 1})",
      R"({"a": "unterminated \"})",
      R"({"a": "\\\"", "b": "x\\"})",
      R"({"a": "ends in a backslash \)",
      "{\"a\": \"" + std::string(5000, 'f') + "\\n" + std::string(5000, ' ') + "\"}",
      R"({"a": "x" "y"})",
      R"({"a": 1 "y"})",
      R"({"a" "y"})",
      "{\"a\": \"raw\nnewline\"}",
      "\xEF\xBB\xBF{\"a\": 1}",
      "\xEF\xBB\xBF {\"a\": 1}",
      " \xEF\xBB\xBF{\"a\": 1}",
      "\xEF\xBB {\"a\": 1}",
      "   {\"a\": 1}   \n",
      "{\"a\": 1}\x0c",
      "{\"a\": 1} x",
      "{\"a\": nul l}",
      "{\"a\": null}",
      "{\"a\": [1,2,]}",
      "{\"a\"\n:\n[\n1\n,\n-2.5e+3\n]\n}",
      "{\"a\": /* no comments */ 1}",
      "",
      "   ",
      "[]",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    bool expected = false;
    try {
      expected = nlohmann::json::parse(text).is_object();
    } catch (const nlohmann::json::exception&) {
    }
    Object tree;
    FlatDocument flat;
    std::string treeReason;
    std::string flatReason;
    EXPECT_EQ(tree.parse(text, &treeReason), expected) << treeReason;
    EXPECT_EQ(flat.parse(text, &flatReason), expected) << flatReason;
    EXPECT_EQ(flatReason, treeReason);
    if (expected) {
      EXPECT_EQ(test::Parsed(text).json(), tree.json());
    }
  }
}

}  // namespace
}  // namespace jsonxx
