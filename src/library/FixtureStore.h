// The store interface of the fixture library and what travels between stores and the user
// interface: the two 64-bit ids (FixtureId, LibraryFixtureIndex), the index rows, the manufacturer
// entries, the rule that turns a fixture class into index rows and the text a row is shown by.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/sys/ClassID.h"
#include "base/util/RefCount.h"
#include "fixture/FixtureClass.h"
#include "kep/string/KEPString.h"
#include "platform/ComPtr.h"

namespace kel {

// The slots of the composite store.
enum FixtureStoreSlot : std::uint16_t {
  kSlotWorkspace = 0,   // the workspace memory store
  kSlotCloud = 1,       // the active cloud server's database
  kSlotProduction = 2,  // the production server's database
};
inline constexpr std::size_t kFixtureStoreSlotCount = 3;

// Marks the composite store ORs into the flags of the rows it merges.
inline constexpr std::uint32_t IndexFlagWorkspace = 8;
inline constexpr std::uint32_t IndexFlagProduction = 4;

// One fixture class inside the composite library: the slot in bits 48-63, the store-local id in
// bits 0-47.
class LibraryFixtureIndex {
 public:
  LibraryFixtureIndex() = default;
  explicit LibraryFixtureIndex(std::uint64_t value) : mValue(value) {}
  // slot << 48 | localId; the local id is not masked (stores keep their ids below 2^48).
  LibraryFixtureIndex(std::uint16_t slot, std::uint64_t localId)
      : mValue(static_cast<std::uint64_t>(slot) << 48 | localId) {}

  std::uint64_t GetIndex() const { return mValue; }
  std::uint16_t Slot() const { return static_cast<std::uint16_t>(mValue >> 48); }
  std::uint64_t LocalId() const { return mValue & 0xFFFFFFFFFFFFull; }

  friend bool operator==(LibraryFixtureIndex a, LibraryFixtureIndex b) { return a.mValue == b.mValue; }

 private:
  std::uint64_t mValue = 0;
};

// One mode of one fixture in the library: index * 256 + mode, the mode (0-255) in the low byte;
// the index must be below 2^56.
class FixtureId {
 public:
  FixtureId() = default;
  explicit FixtureId(std::uint64_t value) : mValue(value) {}
  FixtureId(LibraryFixtureIndex index, std::uint8_t mode);

  std::uint64_t Value() const { return mValue; }
  std::uint64_t Index() const { return mValue >> 8; }
  std::uint8_t Mode() const { return static_cast<std::uint8_t>(mValue & 0xFF); }

  friend bool operator==(FixtureId a, FixtureId b) { return a.mValue == b.mValue; }
  friend bool operator<(FixtureId a, FixtureId b) { return a.mValue < b.mValue; }

 private:
  std::uint64_t mValue = 0;
};

// One row of the library index: one mode of one fixture class, shared by reference count. Values
// wider than a field are stored truncated to it.
class FixtureIndexEntryRep : public utl::RefCount {
 public:
  FixtureIndexEntryRep(const KEP::String& name, const KEP::String& manufacturer, const sys::ClassId& classId,
                       std::uint32_t flags, std::uint8_t mode, std::uint8_t modeCount, std::uint16_t channels)
      : mName(name),
        mManufacturer(manufacturer),
        mClassId(classId),
        mFlags(flags),
        mMode(mode),
        mModeCount(modeCount),
        mChannels(channels) {}

  const KEP::String& GetName() const { return mName; }
  const KEP::String& GetManufacturer() const { return mManufacturer; }
  const sys::ClassId& GetClassId() const { return mClassId; }
  std::uint32_t GetFlags() const { return mFlags; }
  void SetFlags(std::uint32_t flags) { mFlags = flags; }
  std::uint8_t GetMode() const { return mMode; }
  std::uint8_t GetModeCount() const { return mModeCount; }
  std::uint16_t GetChannels() const { return mChannels; }

 protected:
  ~FixtureIndexEntryRep() override = default;

 private:
  KEP::String mName;
  KEP::String mManufacturer;
  sys::ClassId mClassId;
  std::uint32_t mFlags;
  std::uint8_t mMode;
  std::uint8_t mModeCount;
  std::uint16_t mChannels;
};

// One index row as handed around: a counted reference to its rep and a 64-bit id (the store-local
// id of the class in a member store's rows, a LibraryFixtureIndex in the composite store's rows).
class FixtureIndexEntry {
 public:
  FixtureIndexEntry(FixtureIndexEntryRep* rep, std::uint64_t id) : mRep(rep), mId(id) {}

  FixtureIndexEntryRep& Rep() const { return *mRep; }
  std::uint64_t Id() const { return mId; }
  void SetId(std::uint64_t id) { mId = id; }
  const KEP::String& GetName() const { return mRep->GetName(); }
  std::uint32_t GetFlags() const { return mRep->GetFlags(); }
  void SetFlags(std::uint32_t flags) { mRep->SetFlags(flags); }
  std::uint8_t GetMode() const { return mRep->GetMode(); }

 private:
  utl::RefPtr<FixtureIndexEntryRep> mRep;
  std::uint64_t mId;
};

// One manufacturer of a store and the number by which its rows are asked for.
struct ManufacturerEntry {
  KEP::String name;
  std::uint64_t index = 0;
};

// The name and manufacturer of a stored fixture class.
struct StoredFixtureNames {
  KEP::String name;
  KEP::String manufacturer;
};

using FixtureIndexList = std::vector<FixtureIndexEntry>;
using ManufacturerList = std::vector<ManufacturerEntry>;
// The answer of an attribute search: the matching fixture modes grouped by manufacturer index.
using FixtureSearchResult = std::map<std::uint64_t, std::set<FixtureId>>;

// A collection of fixture classes as the library sees it. Classes are handed out with one
// reference for the caller (a ComPtr), or null.
class FixtureStore {
 public:
  FixtureStore() = default;
  FixtureStore(const FixtureStore&) = delete;
  FixtureStore& operator=(const FixtureStore&) = delete;
  virtual ~FixtureStore() = default;

  // The GUIDs of all classes in the store.
  virtual std::vector<sys::ClassId> GetGuids() = 0;
  // The rows of the manufacturer whose ManufacturerEntry index is given.
  virtual FixtureIndexList GetManufacturerIndex(std::uint64_t manufacturerIndex) = 0;
  // The rows of the whole store.
  virtual FixtureIndexList GetIndex() = 0;
  virtual ManufacturerList GetManufacturers() = 0;
  // The fixture modes like those of the pattern, grouped by manufacturer index. A store that
  // cannot search answers an empty map.
  virtual FixtureSearchResult SearchByAttributes(const FixtureAttributes& pattern);
  virtual rw::ComPtr<IFixtureClass> FindByGuid(const sys::ClassId& guid) = 0;
  // The name and manufacturer of the class FindByGuid gives for the GUID, or none when it gives
  // none. This base takes them from FindByGuid's class; a store that makes its classes from stored
  // data answers without making one at each call.
  virtual std::optional<StoredFixtureNames> FindNamesByGuid(const sys::ClassId& guid);
  // The class behind an id of the store's own rows.
  virtual rw::ComPtr<IFixtureClass> GetById(std::uint64_t id) = 0;
  virtual void Add(IFixtureClass* fixtureClass) = 0;
};

// Appends the rows of the class, one per mode, each with the id. The class must be a
// kel::FixtureClass (reported otherwise, and nothing is appended). A class without modes gives
// no row; a mode count above 255 or a channel count above 65535 is stored truncated.
void IndexEntryFor(IFixtureClass* fixtureClass, FixtureIndexList& rows, std::uint64_t id);

// The text of a row in the library browser: "Spot (Mode 2) (Chn = 16)", "Wash (Chn = 8)".
QString FixtureDisplayName(const FixtureIndexEntryRep& rep);

// The name of a class as a KEP::String (empty for null).
KEP::String ClassName(IFixtureClass* fixtureClass);
// The manufacturer of a class as a KEP::String (empty for null).
KEP::String ClassManufacturer(IFixtureClass* fixtureClass);
// The GUID of a class (nil for null).
sys::ClassId ClassGuid(IFixtureClass* fixtureClass);

}  // namespace kel
