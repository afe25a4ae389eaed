// The process's dynamic ids as the stream tests register them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "kep/core/DynamicIdFactory.h"

namespace rw::test {

// A GUID registered with the process's dynamic ids, and its id.
inline std::uint16_t DynamicIdOf(const GUID& guid) {
  std::uint16_t id = 0;
  EXPECT_EQ(DynamicIdFactoryAccessor::Get()->IdForGuid(&guid, &id), S_OK);
  return id;
}

}  // namespace rw::test
