// The JSON text writer writes byte for byte what the kit's Object::json() writes for the same
// values: texts with every escape and every kind of bad UTF-8, UTF-16 texts, numbers of every
// form, empty and nested containers, and texts longer than the writer's own buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/JsonxxTestSupport.h"
#include "platform/Text.h"
#include "platform/jsonxx/JsonTextWriter.h"
#include "platform/jsonxx/Jsonxx.h"

namespace jsonxx {
namespace {

using jsonxx::test::Parsed;

// {"k": <value>} written by the writer.
template <class WriteValue>
std::string WrittenMember(WriteValue writeValue) {
  std::string text;
  TextWriter w(text);
  w.BeginObject();
  w.Key("k");
  writeValue(w);
  w.EndObject();
  w.Flush();
  return text;
}

std::string KitMember(const Value& value) {
  Object object;
  object << "k" << value;
  return object.json();
}

TEST(JsonTextWriter, TextsAreEscapedAndBadUtf8ReplacedAsTheKitDoes) {
  const std::vector<std::string> texts = {
      "",
      "Spot 575",
      std::string("\b\t\n\f\r\"\\/", 8),
      std::string("\x00\x01\x1f\x7f", 4),
      "Gobo \xc3\xa9\xe2\x82\xac \xf0\x9f\x98\x80 end",  // 2-, 3- and 4-byte sequences
      "\x80",                                            // a lone continuation byte
      "ab\xe2\x82",                                      // cut short at the end
      "\xe2\x82x\xc3",                                   // cut short twice
      "\xc0\xaf",                                        // overlong
      "\xed\xa0\x80",                                    // a surrogate
      "\xf4\x90\x80\x80",                                // above U+10FFFF
      "\xf5\x80 \xff \xfe",                              // bytes that never start a sequence
      "ok\xe0\x80\xaf\tthen \"valid\" \xc3\xa9",         // bad, then escapes and good UTF-8
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(WrittenMember([&](TextWriter& w) { w.String(text); }), KitMember(text));
  }
}

TEST(JsonTextWriter, Utf16TextsAreWrittenAsTheirUtf8AndLoneSurrogatesThrow) {
  const std::vector<std::u16string> texts = {
      u"",
      u"Red",
      u"Caf\u00e9 \u20ac \U0001F600",
      std::u16string(u"\0\x1f\"\\\n", 5),
      u"\u007f\u0080\u07ff\u0800\uffff",
  };
  for (const std::u16string& text : texts) {
    EXPECT_EQ(WrittenMember([&](TextWriter& w) { w.String(text); }), KitMember(rw::text::EncodeUtf8(text)));
  }
  for (const std::u16string& lone :
       {std::u16string(u"a\xd800"), std::u16string(u"\xdc00z"), std::u16string(u"\xd800\xd800\xdc00")}) {
    std::string out;
    TextWriter w(out);
    EXPECT_THROW(w.String(lone), std::range_error);
  }
}

TEST(JsonTextWriter, NumbersTakeTheKitsForms) {
  const double limit = 9007199254740992.0;  // 2^53
  const std::vector<double> numbers = {
      0.0,           -0.0,
      1.0,           -1.0,
      0.5,           0.1,
      1e-7,          1e300,
      -1e-300,       123456789012.5,
      limit,         limit + 2.0,
      -limit - 2,    2147483647.0,
      -2147483648.0, 2147483647.0 * 100.0 / 4294967295.0};  // an attribute state of 50 %
  for (const double number : numbers) {
    SCOPED_TRACE(number);
    EXPECT_EQ(WrittenMember([&](TextWriter& w) { w.Number(number); }), KitMember(number));
  }
  for (const std::int64_t number :
       {std::int64_t{0}, std::int64_t{-7}, std::int64_t{2147483647}, std::int64_t{-2147483647 - 1}}) {
    EXPECT_EQ(WrittenMember([&](TextWriter& w) { w.Integer(number); }),
              KitMember(static_cast<long long>(number)));
  }
  EXPECT_EQ(WrittenMember([](TextWriter& w) { w.Boolean(true); }), KitMember(true));
  EXPECT_EQ(WrittenMember([](TextWriter& w) { w.Boolean(false); }), KitMember(false));
  EXPECT_EQ(WrittenMember([](TextWriter& w) { w.Null(); }), KitMember(Null()));
}

// A document with every shape of container, nested deeper than the indentation steps of the
// writer, with a text longer than its buffer; its members are given in name order, so the kit,
// having parsed it, writes the same text.
TEST(JsonTextWriter, ContainersAreLaidOutAsTheKitLaysThemOut) {
  std::string longText(20000, 'x');
  for (std::size_t i = 0; i < longText.size(); i += 7) longText[i] = '\n';
  std::string text;
  {
    TextWriter w(text);
    w.BeginObject();
    w.Key("a\"key");
    w.BeginArray();
    w.EndArray();
    w.Key("empty");
    w.BeginObject();
    w.EndObject();
    w.Key("list");
    w.BeginArray();
    w.Integer(1);
    w.BeginArray();
    w.BeginObject();
    w.EndObject();
    w.EndArray();
    w.String(longText);
    w.String(std::u16string(6000, u'\u00e9'));
    w.EndArray();
    w.Key("nested");
    for (int depth = 0; depth < 40; ++depth) {
      w.BeginObject();
      w.Key("in");
    }
    w.Boolean(true);
    for (int depth = 0; depth < 40; ++depth) w.EndObject();
    w.EndObject();
  }
  EXPECT_EQ(text, Parsed(text).json());
  // An empty document is "{}".
  std::string empty;
  {
    TextWriter w(empty);
    w.BeginObject();
    w.EndObject();
  }
  EXPECT_EQ(empty, Object().json());
}

}  // namespace
}  // namespace jsonxx
