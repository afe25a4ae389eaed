// The empty resource layer.
#include "platform/Resources.h"

namespace rw {

std::optional<std::span<const std::uint8_t>> FindModuleResource(ModuleHandle, std::u16string_view,
                                                                std::u16string_view) {
  return std::nullopt;
}

BitmapHandle LoadBitmapResource(ModuleHandle, std::uint16_t) { return 0; }

}  // namespace rw
