// kel::LocalFixtureDB: the fixture store over one local fixture database file. It forwards every
// operation to the one LocalFixtureDBImpl it owns, which serialises them; the store is shared by
// the GUI thread (reads) and the server's synchronisation thread (writes).
#pragma once

#include <memory>

#include "library/LocalFixtureDBImpl.h"

namespace kel {

class LocalFixtureDB : public FixtureStore {
 public:
  // Opens the database (see LocalFixtureDBImpl); its exceptions pass out and no store is made.
  explicit LocalFixtureDB(const QString& path);
  ~LocalFixtureDB() override;

  // The store-local id of a fixture is its row id.
  std::vector<sys::ClassId> GetGuids() override;
  // The manufacturer index is the manufacturer id.
  FixtureIndexList GetManufacturerIndex(std::uint64_t manufacturerIndex) override;
  FixtureIndexList GetIndex() override;
  ManufacturerList GetManufacturers() override;
  FixtureSearchResult SearchByAttributes(const FixtureAttributes& pattern) override;
  rw::ComPtr<IFixtureClass> FindByGuid(const sys::ClassId& guid) override;
  // The names of the class FindByGuid would make, without making it at each call (see
  // LocalFixtureDBImpl::FindNamesByGuid).
  std::optional<StoredFixtureNames> FindNamesByGuid(const sys::ClassId& guid) override {
    return mImpl->FindNamesByGuid(guid);
  }
  // The fixture of the row id; null for an id beyond 32 bits.
  rw::ComPtr<IFixtureClass> GetById(std::uint64_t id) override;
  // Does nothing: fixtures enter this store only through synchronisation.
  void Add(IFixtureClass* fixtureClass) override;

  bool InsertFixture(const LocalFixtureRecord& record) { return mImpl->InsertFixture(record); }
  bool UpdateFixture(const LocalFixtureRecord& record) { return mImpl->UpdateFixture(record); }
  bool DeleteFixture(std::int32_t id) { return mImpl->DeleteFixture(id); }
  bool HasFixtureId(std::int32_t id, bool& exists) { return mImpl->HasFixtureId(id, exists); }
  bool AddManufacturer(std::int32_t id, const KEP::String& name) { return mImpl->AddManufacturer(id, name); }
  bool AddMissingManufacturer(std::int32_t id, const KEP::String& name) {
    return mImpl->AddMissingManufacturer(id, name);
  }
  bool HasManufacturerId(std::int32_t id, bool& exists) { return mImpl->HasManufacturerId(id, exists); }
  bool AddFixtureClass(std::int32_t id, const KEP::String& name) { return mImpl->AddFixtureClass(id, name); }
  bool MaxManufacturerId(std::uint32_t& out) { return mImpl->MaxManufacturerId(out); }
  bool MaxFixtureClassId(std::uint32_t& out) { return mImpl->MaxFixtureClassId(out); }
  bool MaxFixtureId(std::int32_t& out) { return mImpl->MaxFixtureId(out); }
  // Throws XLocalDB when the statement fails.
  bool MaxModVersion(std::int64_t& out) {
    out = mImpl->MaxModVersion();
    return true;
  }
  bool HasGuid(const sys::ClassId& guid) { return mImpl->HasGuid(KEP::String(guid.AsString())); }
  bool WriteGuidList(const std::string& path, std::string& error) { return mImpl->WriteGuidList(path, error); }
  // The calling thread's connection.
  QSqlDatabase GetDatabase() { return mImpl->GetDatabase(); }
  // See LocalFixtureDBImpl::SetBusyTimeout.
  void SetBusyTimeout(std::chrono::milliseconds timeout) { mImpl->SetBusyTimeout(timeout); }
  LocalFixtureDBImpl& Impl() { return *mImpl; }

 private:
  std::unique_ptr<LocalFixtureDBImpl> mImpl;
};

// How many copies of damaged databases SetAsideDamagedDatabase keeps beside one database.
inline constexpr int kKeptBadDatabases = 3;

// Moves a local database that could not be opened aside, as it is, to path + ".bad", so that a
// fresh copy can take its place; a rollback journal or write-ahead log beside it ("-journal",
// "-wal", "-shm") goes with it. Copies set aside before are kept under their own names, the newest
// as ".bad", the ones before it as ".bad.2", ".bad.3" and so on; the oldest goes when
// kKeptBadDatabases are kept. True with the new name in `aside`; false with the reason in `error`
// when the database cannot be moved (it then stays where it is).
bool SetAsideDamagedDatabase(const QString& path, QString& aside, std::string& error);

}  // namespace kel
