// Module resources. The program carries no Windows-style binary resources (its images are Qt
// resources), so a lookup of a named resource or a bitmap answers "not found" and its callers fail
// cleanly with kResourceNotFound. String resources are string tables compiled into the program:
// a component registers its table under the module handle it names it by.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Com.h"

namespace rw {

// A loaded module, as the callers name the one that holds a resource.
using ModuleHandle = const void*;
// A bitmap; 0 is none.
using BitmapHandle = std::uintptr_t;

// ERROR_RESOURCE_NAME_NOT_FOUND as an HRESULT.
inline constexpr HRESULT kResourceNotFound = static_cast<HRESULT>(0x80070716u);

// The bytes of the named resource of that type in the module; nothing, always.
std::optional<std::span<const std::uint8_t>> FindModuleResource(ModuleHandle module, std::u16string_view name,
                                                                std::u16string_view type);
// The bitmap resource of that id in the module; 0, always.
BitmapHandle LoadBitmapResource(ModuleHandle module, std::uint16_t id);

// One string of a compiled-in string table.
struct StringResource {
  std::uint32_t id;
  std::u16string_view text;
};

// Registers the string table of a module (the table is not copied: it must outlive its
// registration, as a compiled-in table does). A module registered again gets the new table.
// Thread-safe.
void RegisterStringTable(ModuleHandle module, std::span<const StringResource> table);
// Forgets the module's table; false when none was registered.
bool UnregisterStringTable(ModuleHandle module);
// The text of the string of that id in the module's table; nothing for a module without a table
// or an id the table does not hold. Thread-safe.
std::optional<std::u16string_view> FindStringResource(ModuleHandle module, std::uint32_t id);

}  // namespace rw
