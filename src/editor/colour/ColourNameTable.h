// The compiled-in table of named colours: "#RRGGBB" codes (upper-case digits) with their English
// names, in strictly ascending order of the code, codes and names unique. The table is generated
// at build time from colour-names.csv and never changes; readers walk it up to its count.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// Each entry is (code, name).
extern const std::pair<std::string, std::string> ColourNameTable[];
extern const std::int32_t ColourNameTableCount;
