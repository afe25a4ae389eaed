// Module resources. The program carries no Windows-style resources (its images and texts are Qt
// resources or compiled-in tables), so every lookup here answers "not found"; callers that read
// a resource fail cleanly with kResourceNotFound.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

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

}  // namespace rw
