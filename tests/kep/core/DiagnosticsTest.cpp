// The diagnostic text channel and the object diagnostics part.
#include <gtest/gtest.h>

#include <string>

#include "kep/core/Diagnostics.h"

namespace {

TEST(DiagnosticsTest, StreamRestartsAtTheStartAndStaysTerminatedWhenFull) {
  std::lock_guard<std::recursive_mutex> lock(KEP::DiagTextLock());
  KEP::DiagStream() << "Executing " << "Set Name" << std::ends;
  EXPECT_STREQ(KEP::DiagText(), "Executing Set Name");
  KEP::DiagStream() << "Undo" << std::ends;
  EXPECT_STREQ(KEP::DiagText(), "Undo");

  std::ostream& full = KEP::DiagStream();
  full << std::string(KEP::kDiagTextCapacity + 10, 'x') << std::ends;
  EXPECT_FALSE(full.good());
  EXPECT_EQ(std::string(KEP::DiagText()), std::string(KEP::kDiagTextCapacity, 'x'));

  std::ostream& again = KEP::DiagStream();  // clears the error state left by the overflow
  EXPECT_TRUE(again.good());
  again << "ok" << std::ends;
  EXPECT_STREQ(KEP::DiagText(), "ok");
}

}  // namespace
