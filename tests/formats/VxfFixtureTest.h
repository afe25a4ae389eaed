// The base of the tests that read the hand-written VXF fixtures: their colour map is loaded for
// each test and emptied after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "formats/VxfFixtureSupport.h"

namespace kel::test {

class VxfFixtureTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadFixtureColourMap(error)) << error;
  }
  void TearDown() override { VxfColourMap::Clear(); }
};

}  // namespace kel::test
