// The framework for stream tests that create objects: started for each test, with the test
// persistent classes registered at start-up.
#pragma once

#include <gtest/gtest.h>

#include "framework/stream/TestPersistClasses.h"
#include "kep/framework/Framework.h"

namespace rw::test {

class StreamFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    KEPCore::CreateFramework();
    ASSERT_NE(KEPCore::GetFramework(), nullptr);
  }
  void TearDown() override {
    KEPCore::ShutdownFramework();
    CoUninitialize();
  }
};

}  // namespace rw::test
