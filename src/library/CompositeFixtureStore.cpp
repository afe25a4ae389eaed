// Merging the children of the composite store: manufacturers by name, rows by GUID with the
// earlier slot winning, search answers re-keyed to merged manufacturers and library ids.
#include "library/CompositeFixtureStore.h"

#include "platform/Assert.h"

namespace kel {

void CompositeFixtureStore::SetChild(std::uint32_t slot, FixtureStore* store) {
  // A slot past the array is reported through the assertion and nothing is stored; the merged
  // manufacturers and mSlotMaps keep describing the earlier child until GetManufacturers runs
  // again.
  if (!RW_ASSERT_MSG(slot < mChildren.size(), "childIndex < mChildren.size()")) return;
  mChildren[slot] = store;
}

FixtureStore* CompositeFixtureStore::GetChild(std::uint32_t slot) const {
  // Unlike SetChild, an out-of-range slot is not reported here; it reads as an empty slot.
  return slot < mChildren.size() ? mChildren[slot] : nullptr;
}

std::vector<sys::ClassId> CompositeFixtureStore::GetGuids() {
  std::vector<sys::ClassId> guids;
  for (FixtureStore* child : mChildren) {
    if (child == nullptr) continue;
    // GUIDs are concatenated as they come, so a GUID hidden by an earlier slot still appears once
    // for each child that holds it.
    std::vector<sys::ClassId> childGuids = child->GetGuids();
    guids.insert(guids.end(), childGuids.begin(), childGuids.end());
  }
  return guids;
}

void CompositeFixtureStore::MergeRows(std::uint16_t slot, const FixtureIndexList& childRows,
                                      std::map<sys::ClassId, std::uint16_t>& seen, FixtureIndexList& rows) {
  for (const FixtureIndexEntry& childRow : childRows) {
    // The first slot to give a GUID claims it. A later row of that same slot with the GUID is
    // kept, but other slots' rows are dropped. For example, slot 0 gives G and then slot 1 gives
    // G: emplace fails, it->second is 0, and slot 1's row is skipped.
    auto [it, added] = seen.emplace(childRow.Rep().GetClassId(), slot);
    if (!added && it->second != slot) continue;  // an earlier slot gave this GUID
    FixtureIndexEntry row = childRow;
    // The flags are added to the child's own. The id is then rewritten as a LibraryFixtureIndex of
    // slot and child id, which GetById splits back.
    if (slot == kSlotProduction) row.SetFlags(row.GetFlags() | IndexFlagProduction);
    if (slot == kSlotWorkspace) row.SetFlags(row.GetFlags() | IndexFlagWorkspace);
    row.SetId(LibraryFixtureIndex(slot, childRow.Id()).GetIndex());
    rows.push_back(std::move(row));
  }
}

FixtureIndexList CompositeFixtureStore::GetIndex() {
  FixtureIndexList rows;
  std::map<sys::ClassId, std::uint16_t> seen;
  // Slots are visited in ascending order, which is what lets slot 0 hide slots 1 and 2 for a
  // shared GUID.
  for (std::uint16_t slot = 0; slot < mChildren.size(); ++slot) {
    if (mChildren[slot] != nullptr) MergeRows(slot, mChildren[slot]->GetIndex(), seen, rows);
  }
  return rows;
}

FixtureIndexList CompositeFixtureStore::GetManufacturerIndex(std::uint64_t manufacturerIndex) {
  FixtureIndexList rows;
  // Indexes are positions in mManufacturers as the last GetManufacturers left it; any other index
  // gives no rows.
  if (manufacturerIndex >= mManufacturers.size()) return rows;
  std::map<sys::ClassId, std::uint16_t> seen;
  // The map iterates slots in ascending order, so the earlier-slot rule of MergeRows holds within
  // a manufacturer too.
  for (const auto& [slot, childIndex] : mManufacturers[manufacturerIndex].childIndexes) {
    FixtureStore* child = GetChild(slot);
    if (child != nullptr) {
      MergeRows(static_cast<std::uint16_t>(slot), child->GetManufacturerIndex(childIndex), seen, rows);
    }
  }
  return rows;
}

void CompositeFixtureStore::RebuildManufacturers() {
  mManufacturers.clear();
  // For example, "ACME" at slot 0 index 3 and "ACME" at slot 2 index 7 become one entry {0→3,
  // 2→7}, while "Acme" stays separate.
  std::map<KEP::String, std::map<std::uint32_t, std::uint64_t>> byName;  // case-sensitive order
  for (std::uint32_t slot = 0; slot < mChildren.size(); ++slot) {
    // Maps of an earlier call are dropped whole, so no stale entry names another manufacturer.
    mSlotMaps[slot].clear();
    if (mChildren[slot] == nullptr) continue;
    ManufacturerList childList = mChildren[slot]->GetManufacturers();
    // A name listed twice by one child keeps only its later index for that slot.
    for (const ManufacturerEntry& entry : childList) byName[entry.name][slot] = entry.index;
  }
  // Merged indexes follow name order, so a manufacturer added to any child can shift every later
  // merged index.
  for (auto& [name, childIndexes] : byName) mManufacturers.push_back({name, std::move(childIndexes)});
}

ManufacturerList CompositeFixtureStore::GetManufacturers() {
  // Every call rebuilds and then refills mSlotMaps. A search before any GetManufacturers finds
  // empty maps and returns nothing.
  RebuildManufacturers();
  ManufacturerList list;
  list.reserve(mManufacturers.size());
  for (std::size_t m = 0; m < mManufacturers.size(); ++m) {
    list.push_back({mManufacturers[m].name, m});
    for (const auto& [slot, childIndex] : mManufacturers[m].childIndexes) mSlotMaps[slot][childIndex] = m;
  }
  return list;
}

FixtureSearchResult CompositeFixtureStore::SearchByAttributes(const FixtureAttributes& pattern) {
  FixtureSearchResult result;
  for (std::uint16_t slot = 0; slot < mChildren.size(); ++slot) {
    if (mChildren[slot] == nullptr) continue;
    const std::map<std::uint64_t, std::uint64_t>& slotMap = mSlotMaps[slot];
    for (const auto& [childIndex, ids] : mChildren[slot]->SearchByAttributes(pattern)) {
      auto merged = slotMap.find(childIndex);
      if (merged == slotMap.end()) continue;  // not in the manufacturers last asked for
      std::set<FixtureId>& mergedIds = result[merged->second];
      // Ids are re-keyed like index rows, keeping their mode; ids from several slots gather under
      // one merged manufacturer.
      for (FixtureId id : ids) mergedIds.insert(FixtureId(LibraryFixtureIndex(slot, id.Index()), id.Mode()));
    }
  }
  return result;
}

rw::ComPtr<IFixtureClass> CompositeFixtureStore::FindByGuid(const sys::ClassId& guid) {
  for (FixtureStore* child : mChildren) {
    if (child == nullptr) continue;
    // The first hit in slot order wins, matching the hiding rule of the index.
    if (rw::ComPtr<IFixtureClass> found = child->FindByGuid(guid)) return found;
  }
  return nullptr;
}

rw::ComPtr<IFixtureClass> CompositeFixtureStore::GetById(std::uint64_t id) {
  const LibraryFixtureIndex index(id);
  if (!RW_ASSERT_MSG(index.Slot() < mChildren.size(), "childIndex < mChildren.size()")) return nullptr;
  FixtureStore* child = mChildren[index.Slot()];
  return child != nullptr ? child->GetById(index.LocalId()) : nullptr;
}

void CompositeFixtureStore::Add(IFixtureClass*) {
  RW_ASSERT_MSG(false, "the composite store does not take classes: add them to a member store");
}

}  // namespace kel
