// The commands a value range of an attribute can trigger: id and name, in the order the command
// editor offers them.
#pragma once

#include <utility>

namespace Fe {

inline constexpr std::pair<int, const char*> kShutterCommands[] = {{89, "Unknown"},
                                                                   {43, "SetShutterOpen"},
                                                                   {44, "SetShutterClosed"},
                                                                   {45, "DoShutterFlash"},
                                                                   {46, "SetShutterStrobe"}};

}  // namespace Fe
