// The resource layer: no binary resources, and the registered string tables.
#include "platform/Resources.h"

#include <mutex>
#include <unordered_map>

namespace rw {

// Every module, name and type gets the same answer.
std::optional<std::span<const std::uint8_t>> FindModuleResource(ModuleHandle, std::u16string_view,
                                                                std::u16string_view) {
  return std::nullopt;
}

BitmapHandle LoadBitmapResource(ModuleHandle, std::uint16_t) { return 0; }

namespace {

// One table per module handle, shared by all threads and guarded by `mutex`.
struct StringTables {
  std::mutex mutex;
  std::unordered_map<ModuleHandle, std::span<const StringResource>> tables;
};

StringTables& Tables() {
  // A function-local static is built on first use, so registering from a static initializer
  // elsewhere still finds it ready.
  static StringTables tables;
  return tables;
}

}  // namespace

void RegisterStringTable(ModuleHandle module, std::span<const StringResource> table) {
  StringTables& all = Tables();
  std::lock_guard lock(all.mutex);
  // Assignment replaces any table already registered for the module.
  all.tables[module] = table;
}

bool UnregisterStringTable(ModuleHandle module) {
  StringTables& all = Tables();
  std::lock_guard lock(all.mutex);
  return all.tables.erase(module) != 0;
}

std::optional<std::u16string_view> FindStringResource(ModuleHandle module, std::uint32_t id) {
  StringTables& all = Tables();
  std::lock_guard lock(all.mutex);
  const auto found = all.tables.find(module);
  if (found == all.tables.end()) return std::nullopt;
  // Linear search in table order, so the first string with a matching id wins; the view points
  // into the registered table and is not a copy.
  for (const StringResource& string : found->second) {
    if (string.id == id) return string.text;
  }
  return std::nullopt;
}

}  // namespace rw
