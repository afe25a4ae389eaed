// The access rule: standard until a connection decides, exact e-mail match only.
#include <gtest/gtest.h>

#include "editor/access/AccessRule.h"

namespace {

TEST(AccessRule, PrivilegedOnlyForAnExactEntryOfTheList) {
  // Before any cloud connection every account is standard. (Tests that decide the state put it
  // back to standard when they end, so this holds whatever ran before.)
  EXPECT_TRUE(IsStandardUser());
  EXPECT_FALSE(IsPrivilegedUser());

  const std::set<std::string> list = {"staff@example.com", "admin@example.com"};
  EXPECT_TRUE(DecidePrivilegedState("staff@example.com", list));
  EXPECT_TRUE(IsPrivilegedUser());
  EXPECT_FALSE(IsStandardUser());

  EXPECT_FALSE(DecidePrivilegedState("Staff@example.com", list));
  EXPECT_TRUE(IsStandardUser());

  EXPECT_TRUE(DecidePrivilegedState("admin@example.com", list));
  EXPECT_FALSE(DecidePrivilegedState("admin@example.com", {}));
  EXPECT_TRUE(IsStandardUser());
  EXPECT_FALSE(DecidePrivilegedState("", list));
}

}  // namespace
