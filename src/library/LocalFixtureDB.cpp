// The database store: each store operation is one operation of the local database.
#include "library/LocalFixtureDB.h"

namespace kel {

LocalFixtureDB::LocalFixtureDB(const QString& path) : mImpl(std::make_unique<LocalFixtureDBImpl>(path)) {}

LocalFixtureDB::~LocalFixtureDB() = default;

std::vector<sys::ClassId> LocalFixtureDB::GetGuids() { return mImpl->ReadGuids(); }

FixtureIndexList LocalFixtureDB::GetManufacturerIndex(std::uint64_t manufacturerIndex) {
  if (manufacturerIndex > 0x7FFFFFFFu) return {};
  return mImpl->ReadManufacturerIndex(static_cast<std::int64_t>(manufacturerIndex));
}

FixtureIndexList LocalFixtureDB::GetIndex() { return mImpl->ReadIndexes(); }

ManufacturerList LocalFixtureDB::GetManufacturers() { return mImpl->ListManufacturers(); }

FixtureSearchResult LocalFixtureDB::SearchByAttributes(const FixtureAttributes& pattern) {
  return mImpl->SearchFixturesByAttributes(pattern);
}

rw::ComPtr<IFixtureClass> LocalFixtureDB::FindByGuid(const sys::ClassId& guid) { return mImpl->FindClassByGuid(guid); }

rw::ComPtr<IFixtureClass> LocalFixtureDB::GetById(std::uint64_t id) {
  if (id > 0x7FFFFFFFu) return nullptr;
  return mImpl->FindClassById(static_cast<std::int32_t>(id));
}

void LocalFixtureDB::Add(IFixtureClass*) {}

}  // namespace kel
