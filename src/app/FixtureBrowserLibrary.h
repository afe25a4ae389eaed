// What the library browser asks of the fixture library: its merged manufacturers and index rows,
// the attribute search, the class behind a row, and switching a source in or out. The library
// root provides it over its composite store; CompositeBrowserLibrary is the implementation over
// a composite store with one member store per source.
#pragma once

#include <array>
#include <cstdint>

#include "library/CompositeFixtureStore.h"

// The sources, numbered as the library root's EnableStore numbers them.
enum class LibrarySource : int { Local = 0, Cloud = 1, Production = 2 };

class FixtureBrowserLibrary {
 public:
  virtual ~FixtureBrowserLibrary() = default;
  // Switches the source's store in or out of the merged library.
  virtual void EnableStore(LibrarySource source, bool enabled) = 0;
  virtual kel::ManufacturerList GetManufacturers() = 0;
  virtual kel::FixtureIndexList GetIndex() = 0;
  virtual kel::FixtureIndexList GetManufacturerIndex(std::uint64_t manufacturerIndex) = 0;
  virtual kel::FixtureSearchResult SearchByAttributes(const kel::FixtureAttributes& pattern) = 0;
  // The class of a row's library index; null when there is none or it is not a kel::FixtureClass.
  virtual rw::ComPtr<kel::FixtureClass> ClassById(kel::LibraryFixtureIndex index) = 0;
};

// A composite store whose slots hold the given stores (not owned; null for a missing source)
// while their sources are enabled. Every source starts disabled.
class CompositeBrowserLibrary : public FixtureBrowserLibrary {
 public:
  CompositeBrowserLibrary(kel::FixtureStore* workspace, kel::FixtureStore* cloud, kel::FixtureStore* production);

  void EnableStore(LibrarySource source, bool enabled) override;
  // Replaces the source's store (not owned; null for none), keeping whether it is enabled.
  void SetStore(LibrarySource source, kel::FixtureStore* store);
  kel::ManufacturerList GetManufacturers() override { return mComposite.GetManufacturers(); }
  kel::FixtureIndexList GetIndex() override { return mComposite.GetIndex(); }
  kel::FixtureIndexList GetManufacturerIndex(std::uint64_t manufacturerIndex) override {
    return mComposite.GetManufacturerIndex(manufacturerIndex);
  }
  kel::FixtureSearchResult SearchByAttributes(const kel::FixtureAttributes& pattern) override {
    return mComposite.SearchByAttributes(pattern);
  }
  rw::ComPtr<kel::FixtureClass> ClassById(kel::LibraryFixtureIndex index) override;

 private:
  std::array<kel::FixtureStore*, kel::kFixtureStoreSlotCount> mStores;
  std::array<bool, kel::kFixtureStoreSlotCount> mEnabled{};
  kel::CompositeFixtureStore mComposite;
};
