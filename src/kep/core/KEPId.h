// KEPId: the 32-bit id of component classes and other registered things. The high 16 bits name
// the module, the low 16 bits are the module's local number. A module value with bit 15 set is a
// fixed module number (0x8000 the core, 0x8014 the adjusters); any other value is a dynamic id that
// this process handed out for a module GUID and that is valid only within this run.
#pragma once

#include <cstdint>

using KEPId = std::uint32_t;

namespace KEP {

constexpr std::uint16_t ModuleOfId(KEPId id) { return static_cast<std::uint16_t>(id >> 16); }
constexpr std::uint16_t LocalOfId(KEPId id) { return static_cast<std::uint16_t>(id & 0xFFFFu); }
constexpr KEPId MakeKEPId(std::uint16_t module, std::uint16_t local) {
  return (static_cast<KEPId>(module) << 16) | local;
}
// True for a fixed module number (bit 15 set), false for a dynamic id.
constexpr bool IsFixedModule(std::uint16_t module) { return (module & 0x8000u) != 0; }

}  // namespace KEP
