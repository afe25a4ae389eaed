// Helper of the JSON kit tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/jsonxx/Jsonxx.h"

namespace jsonxx::test {

// The object parsed from text that the test knows to be valid (a failure is reported).
inline Object Parsed(const std::string& text) {
  Object o;
  std::string error;
  EXPECT_TRUE(o.parse(text, &error)) << error;
  return o;
}

}  // namespace jsonxx::test
