// The resource layer: no binary resources, and the registered string tables.
#include "platform/Resources.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace rw {

std::optional<std::span<const std::uint8_t>> FindModuleResource(ModuleHandle, std::u16string_view,
                                                                std::u16string_view) {
  return std::nullopt;
}

BitmapHandle LoadBitmapResource(ModuleHandle, std::uint16_t) { return 0; }

namespace {

struct StringTables {
  std::mutex mutex;
  std::vector<std::pair<ModuleHandle, std::span<const StringResource>>> tables;
};

StringTables& Tables() {
  static StringTables tables;
  return tables;
}

}  // namespace

void RegisterStringTable(ModuleHandle module, std::span<const StringResource> table) {
  StringTables& all = Tables();
  std::lock_guard lock(all.mutex);
  for (auto& entry : all.tables) {
    if (entry.first == module) {
      entry.second = table;
      return;
    }
  }
  all.tables.emplace_back(module, table);
}

bool UnregisterStringTable(ModuleHandle module) {
  StringTables& all = Tables();
  std::lock_guard lock(all.mutex);
  const auto found =
      std::find_if(all.tables.begin(), all.tables.end(), [&](const auto& entry) { return entry.first == module; });
  if (found == all.tables.end()) return false;
  all.tables.erase(found);
  return true;
}

std::optional<std::u16string_view> FindStringResource(ModuleHandle module, std::uint32_t id) {
  StringTables& all = Tables();
  std::lock_guard lock(all.mutex);
  for (const auto& [owner, table] : all.tables) {
    if (owner != module) continue;
    for (const StringResource& string : table) {
      if (string.id == id) return string.text;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace rw
