// Trace groups named by UTF-16 text.
#include <gtest/gtest.h>

#include <string>

#include "base/sys/Trace.h"
#include "support/TestSupport.h"

namespace {

TEST(TraceGroupTextNameTest, TextNamesRegisterAsTheirUtf8) {
  TraceGroup named(std::u16string_view(u"test.text.caf\u00E9"), 1);
  EXPECT_EQ(named.Name(), "test.text.caf\xC3\xA9");
  EXPECT_EQ(TraceSysGroupPath(named.Id()), "test.text.caf\xC3\xA9");
  TraceGroup same("test.text.caf\xC3\xA9", 0);
  EXPECT_EQ(same.Id(), named.Id());  // the narrow name of the same text is the same group

  // The child form registers lazily under its parent, as the narrow child form does.
  const auto& groups = tv::tracesys::GetTraceSys().Groups();
  const std::string kid = rw::test::NewName("kid");
  TraceGroup child(named, std::u16string(kid.begin(), kid.end()), 1);
  const auto before = groups.Count();
  EXPECT_TRUE(child.IsEnabled());
  EXPECT_EQ(groups.Count(), before + 1);
  EXPECT_EQ(TraceSysGroupPath(child.Id()), "test.text.caf\xC3\xA9." + kid);
}

TEST(TraceGroupTextNameTest, MalformedTextStillMakesAGroup) {
  struct Case {
    std::u16string text;
    std::string name;
  };
  const Case cases[] = {
      {u"test.text.empty", "test.text.empty"},
      {std::u16string(u"test.text.") + char16_t(0xD800), "test.text.\xEF\xBF\xBD"},          // lone high half
      {std::u16string(u"test.text.") + char16_t(0xDC00) + u"x", "test.text.\xEF\xBF\xBDx"},  // lone low half
      {u"test.text.\U0001F600", "test.text.\xF0\x9F\x98\x80"},  // a well-formed pair stays
  };
  for (const Case& c : cases) {
    TraceGroup group(std::u16string_view(c.text), 1);
    EXPECT_EQ(group.Name(), c.name);
    EXPECT_EQ(TraceSysGroupPath(group.Id()), c.name);
  }
}

}  // namespace
