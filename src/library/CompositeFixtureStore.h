// kel::CompositeFixtureStore: the one store the library and its browser see, joining the workspace
// store (slot 0), the active cloud server's database (slot 1) and the production server's
// database (slot 2). A GUID given by an earlier slot hides the same GUID in later slots.
#pragma once

#include <array>
#include <map>

#include "library/FixtureStore.h"

namespace kel {

class CompositeFixtureStore : public FixtureStore {
 public:
  CompositeFixtureStore() = default;

  // Puts the store (or null) into the slot; the store is not owned. The manufacturer caches are
  // not touched: callers reread manufacturers and index afterwards. A slot of 3 or more is
  // reported and ignored.
  void SetChild(std::uint32_t slot, FixtureStore* store);
  FixtureStore* GetChild(std::uint32_t slot) const;

  // The children's GUIDs, slot 0 first, duplicates kept.
  std::vector<sys::ClassId> GetGuids() override;
  // Rows with LibraryFixtureIndex ids, marked 8 (slot 0) or 4 (slot 2).
  FixtureIndexList GetManufacturerIndex(std::uint64_t manufacturerIndex) override;
  FixtureIndexList GetIndex() override;
  // The children's manufacturers merged by name (letter case distinguishes), sorted by name.
  ManufacturerList GetManufacturers() override;
  FixtureSearchResult SearchByAttributes(const FixtureAttributes& pattern) override;
  rw::ComPtr<IFixtureClass> FindByGuid(const sys::ClassId& guid) override;
  // The class of a LibraryFixtureIndex; null when its slot is empty (or not a slot, reported).
  rw::ComPtr<IFixtureClass> GetById(std::uint64_t id) override;
  // Not supported: classes are added to the member stores (reported, nothing happens).
  void Add(IFixtureClass* fixtureClass) override;

 private:
  struct MergedManufacturer {
    KEP::String name;
    std::map<std::uint32_t, std::uint64_t> childIndexes;  // slot -> the child's manufacturer index
  };
  // Appends the rows, dropping those whose GUID an earlier slot gave, marking and re-keying the rest.
  static void MergeRows(std::uint16_t slot, const FixtureIndexList& childRows,
                        std::map<sys::ClassId, std::uint16_t>& seen, FixtureIndexList& rows);
  void RebuildManufacturers();

  std::array<FixtureStore*, kFixtureStoreSlotCount> mChildren{};
  std::vector<MergedManufacturer> mManufacturers;
  // Per slot: the child's manufacturer index -> the merged index, as of the last GetManufacturers.
  // A map, not a vector indexed by the child's index: a database store's indexes are its rows' ids.
  std::array<std::map<std::uint64_t, std::uint64_t>, kFixtureStoreSlotCount> mSlotMaps;
};

}  // namespace kel
