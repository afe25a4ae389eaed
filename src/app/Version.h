// The program's version text and build number.
#pragma once

#include <string>

namespace rw::app {

inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionPatch = 0;
inline constexpr int kBuildNumber = 313;

}  // namespace rw::app

// Major, minor, patch and build number joined by points: "0.1.0.313".
std::string GetVersionString();
