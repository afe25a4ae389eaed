// The database store: each store operation is one operation of the local database.
#include "library/LocalFixtureDB.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kel {
namespace {

// The files SQLite keeps beside a database: they belong to it and move with it.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// The name of the copy set aside `age` times ago: ".bad", ".bad.2", ".bad.3"...
QString BadName(const QString& path, int age) {
  return path + (age == 1 ? QStringLiteral(".bad") : QStringLiteral(".bad.%1").arg(age));
}

bool Exists(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// Renames a file and its companions; false with errno set when the file itself cannot be moved.
// A companion found under the new name that the file does not have is removed: it would be taken
// for the moved file's own.
bool MoveWithCompanions(const QString& from, const QString& to) {
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) return false;
  for (const char* suffix : kCompanionSuffixes) {
    const QString companion = from + QLatin1String(suffix);
    const QString target = to + QLatin1String(suffix);
    if (Exists(companion)) {
      std::rename(QFile::encodeName(companion).constData(), QFile::encodeName(target).constData());
    } else {
      QFile::remove(target);
    }
  }
  return true;
}

void RemoveWithCompanions(const QString& path) {
  QFile::remove(path);
  for (const char* suffix : kCompanionSuffixes) QFile::remove(path + QLatin1String(suffix));
}

}  // namespace

bool SetAsideDamagedDatabase(const QString& path, QString& aside, std::string& error) {
  aside.clear();
  error.clear();
  if (!Exists(path)) {
    error = "there is no database at " + path.toStdString();
    return false;
  }
  // Each older copy moves one name on; the oldest kept makes room by going.
  RemoveWithCompanions(BadName(path, kKeptBadDatabases));
  for (int age = kKeptBadDatabases - 1; age >= 1; --age) {
    if (Exists(BadName(path, age))) MoveWithCompanions(BadName(path, age), BadName(path, age + 1));
  }
  if (!MoveWithCompanions(path, BadName(path, 1))) {
    error = "the database " + path.toStdString() + " cannot be moved aside: " + std::strerror(errno);
    return false;
  }
  aside = BadName(path, 1);
  return true;
}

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
