/*
 * Builds the version text from the four numbers of Version.h, joined by points.
 */
#include "app/Version.h"

std::string GetVersionString() {
  using namespace rw::app;
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
         std::to_string(kVersionPatch) + "." + std::to_string(kBuildNumber);
}
