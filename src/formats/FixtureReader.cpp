// The fixture file readers.
#include "formats/FixtureReader.h"

#include "fixture/json/FixtureClassJson.h"
#include "formats/VxfImport.h"
#include "kep/string/KEPString.h"

namespace kel {

namespace {

// An array of the one class the result holds, or an empty one with the reason.
FixtureClassArray SingleClassArray(rw::ReadResult<FixtureClass> read,
                                   std::optional<rw::ReadFailure>& failure) {
  // Both paths return this array: empty with the reason on failure, or holding the one class with
  // the reason cleared, so a reason left in a reused optional from an earlier call never survives
  // a success.
  FixtureClassArray classes(1, 0, 8, true, true);
  if (!read) {
    failure = read.Failure();
    return classes;
  }
  failure.reset();
  classes.Add(read.get());
  return classes;
}

}  // namespace

FixtureClassArray FixtureReader::Read(const QString& path) {
  // The reason is written into this local and dropped.
  std::optional<rw::ReadFailure> ignored;
  return Read(path, ignored);
}

FixtureClassArray VXFFixtureReader::Read(const QString& path, std::optional<rw::ReadFailure>& failure) {
  FixtureClassArray classes(0, 0, 8, true, true);
  rw::ReadFailure why;
  // ReadFile may have appended classes even when it returns false, so the array returned keeps
  // every class that converted while failure tells how many did not.
  if (ReadFile(path, *mLog, classes, &why)) {
    failure.reset();
  } else {
    failure = std::move(why);
  }
  return classes;
}

bool VXFFixtureReader::ReadFile(const QString& path, std::ostream& log, FixtureClassArray& classes,
                                rw::ReadFailure* failure) {
  log << path.toUtf8().constData() << ", ";
  std::vector<VxfImportRecord> records;
  if (!ImportVxfFixtures(path, records, VxfImportDetail::kClassesOnly, failure)) return false;
  std::size_t errors = 0;
  for (const VxfImportRecord& record : records) {
    if (record.fixtureClass) classes.Add(record.fixtureClass.get());
    // A record counts as an error when it was not converted or gave no class; for example three
    // records with one "ERROR" give "1 of 3 fixtures of the file gave no class" and false, yet two
    // classes were appended.
    if (!record.converted || !record.fixtureClass) ++errors;
    log << record.result << "\r\n";
    // Flushed per record so each result reaches the log as it is written.
    log.flush();
  }
  if (errors != 0 && failure != nullptr) {
    *failure = {kInvalidData, std::to_string(errors) + " of " + std::to_string(records.size()) +
                                  " fixtures of the file gave no class"};
  }
  return errors == 0;
}

FixtureClassArray JsonFixtureReader::Read(const QString& path, std::optional<rw::ReadFailure>& failure) {
  return SingleClassArray(ReadFile(path), failure);
}

rw::ReadResult<FixtureClass> JsonFixtureReader::ReadFile(const QString& path) {
  return FixtureClassFromJsonFile(KEP::ToKepString(path));
}

FixtureClassArray TWFIXFixtureReader::Read(const QString& path, std::optional<rw::ReadFailure>& failure) {
  return SingleClassArray(ReadFile(path), failure);
}

rw::ReadResult<FixtureClass> TWFIXFixtureReader::ReadFile(const QString& path) {
  return LoadTwfixFile(KEP::ToKepString(path));
}

rw::ReadResult<FixtureClass> ReadTwfixFixtureClass(const QString& path) {
  return TWFIXFixtureReader::ReadFile(path);
}

}  // namespace kel
