/*
 * Keeps one store per slot, indexed by the source's number, beside a per-slot enabled flag; the
 * composite store is given a slot's store only while its flag is set, and null otherwise. SetStore
 * goes through EnableStore, so a replaced store takes the slot's current flag.
 */
#include "app/FixtureBrowserLibrary.h"

CompositeBrowserLibrary::CompositeBrowserLibrary(kel::FixtureStore* workspace, kel::FixtureStore* cloud,
                                                 kel::FixtureStore* production)
    : mStores{workspace, cloud, production} {}

void CompositeBrowserLibrary::EnableStore(LibrarySource source, bool enabled) {
  const auto slot = static_cast<std::size_t>(source);
  // A source numbered at or past the slot count changes nothing.
  if (slot >= mStores.size()) return;
  mEnabled[slot] = enabled;
  mComposite.SetChild(static_cast<std::uint32_t>(slot), enabled ? mStores[slot] : nullptr);
}

void CompositeBrowserLibrary::SetStore(LibrarySource source, kel::FixtureStore* store) {
  const auto slot = static_cast<std::size_t>(source);
  if (slot >= mStores.size()) return;
  mStores[slot] = store;
  EnableStore(source, mEnabled[slot]);
}

rw::ComPtr<kel::FixtureClass> CompositeBrowserLibrary::ClassById(kel::LibraryFixtureIndex index) {
  const rw::ComPtr<kel::IFixtureClass> found = mComposite.GetById(index.GetIndex());
  return rw::ComPtr<kel::FixtureClass>(dynamic_cast<kel::FixtureClass*>(found.get()));
}
