// The two tables a stream carries behind its data: the class table (GUIDs and extension ids that
// ids are encoded against) and the object directory (where each object's record lies, and the
// category names of the objects' classes).
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "framework/stream/BinStreamInterfaces.h"
#include "kep/string/KEPString.h"
#include "platform/ComPtr.h"

namespace KEPCore {

struct ClassIdTable {
  std::vector<GUID> guids;                                  // in table order
  std::unordered_map<std::uint16_t, std::uint32_t> indexOf; // writer: dynamic id to table index
  std::vector<std::int32_t> idOf;                           // reader: table index to dynamic id, -1 until used
  std::vector<std::uint32_t> extensionIds;                  // in order of first use
  std::map<std::uint32_t, std::uint32_t> extensionMap;      // reader: stream id to run-time id, once used

  void Clear() {
    guids.clear();
    indexOf.clear();
    idOf.clear();
    extensionIds.clear();
    extensionMap.clear();
  }
};

struct ObjectMap {
  struct ObjectEntry {
    std::uint32_t offset = 0;  // of the record word
    std::uint32_t size = 0;    // from the class-id field to the check word inclusive
    rw::ComPtr<IPersistObject> object;
    std::int32_t nameIndex = -1;
    bool failed = false;
  };
  struct ExtensionEntry {
    KEP::String name;
    bool failed = false;
  };

  std::vector<ObjectEntry> entries;
  std::vector<ExtensionEntry> names;
  std::uint32_t skipped = 0;
  std::unordered_map<IPersistObject*, std::uint32_t> indexOfObject;  // writer only
  std::unordered_map<std::uint32_t, std::int32_t> nameOfCategory;    // category index to name index

  // Releases the objects and forgets the entries; names stay.
  void ClearObjects() {
    entries.clear();
    indexOfObject.clear();
  }
};

}  // namespace KEPCore
