// kel::FixtureLibrary: the object through which the rest of the system asks for fixture classes,
// answering from one store; kel::MemoryFixtureLib, a library over its own memory store; and the
// maintenance exports and dumps of a library.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/util/COMArray.h"
#include "fixture/Fixture.h"
#include "fixture/FixtureClassCreator.h"
#include "library/FixtureStore.h"
#include "library/MemBasedFixtureStore.h"
#include "platform/ReadResult.h"

namespace kel {

class FixtureLibrary : public FixtureClassCreator {
 public:
  // The store must not be null (reported; the library then answers nothing). With `ownsStore`
  // the library deletes the store when it is destroyed.
  FixtureLibrary(FixtureStore* store, bool ownsStore);
  ~FixtureLibrary() override;

  // The class of the GUID with one reference for the caller, or null.
  IFixtureClass* CreateClass(const GUID& guid) override;
  rw::ComPtr<IFixtureClass> FindClassByGuid(const sys::ClassId& guid);
  // The class of an id of the store's rows (a LibraryFixtureIndex in the composite store).
  rw::ComPtr<IFixtureClass> ClassById(LibraryFixtureIndex id);
  // One reference to each class found, in the order of the GUIDs; GUIDs without a class are skipped.
  utl::InterfaceArray<IFixtureClass> ClassesForGuids(const std::vector<sys::ClassId>& guids);
  void Add(IFixtureClass* fixtureClass);
  // A new fixture of the class in the mode, or null when no class has the GUID or the mode is
  // not one of the class's.
  rw::ComPtr<IFixture> CreateFixture(const sys::ClassId& guid, std::uint32_t mode = 0);
  // `count` new fixtures in mode 0 of the class with the store id; empty (reported) when there
  // is no such class.
  utl::InterfaceArray<IFixture> CreateFixtures(std::uint32_t id, std::uint32_t count);
  // The rows of the store's index whose GUID is one of these, in index order.
  FixtureIndexList IndexForGuids(const std::vector<sys::ClassId>& guids);

  // Maintenance operations.
  // Writes the JSON text of the class of every index row into the one file (a class with n modes
  // n times), through a temporary file and a rename. False with a reason on failure.
  bool DumpJsonFile(const std::string& path, std::string& error);
  // Writes, for each GUID, its braced text, the class name (UTF-8; nothing for an unknown GUID)
  // and "\r\n".
  void WriteGuidNameList(const std::vector<sys::ClassId>& guids, std::ostream& out);

  FixtureStore& Store() const { return *mFixtureStore; }

 private:
  FixtureStore* mFixtureStore;
  bool mOwnsStore;
};

class MemoryFixtureLib : public FixtureLibrary {
 public:
  MemoryFixtureLib();

  // See MemBasedFixtureStore::LoadWorkspaceFile (the path is UTF-8).
  std::optional<rw::ReadFailure> LoadFile(const std::string& path);
  // See MemBasedFixtureStore::SaveWorkspaceFile (the path is UTF-8).
  [[nodiscard]] bool SaveFile(const std::string& path, std::string& error);

  MemBasedFixtureStore& MemoryStore() const { return *mMemoryStore; }

 private:
  MemBasedFixtureStore* mMemoryStore;  // owned by the base
};

// The file name that text from outside (a class name, a server host) gives inside a folder:
// path separators, control characters and characters that file systems refuse become "_",
// leading dots and blanks are dropped, and the result is cut to 200 bytes of UTF-8. Empty when
// nothing usable is left.
std::string SafeFileName(const std::string& text);

// Saves each class of the GUIDs as a native fixture file named after the class (made safe with
// SafeFileName) in the folder, or, when that name is unusable or the save fails, after the GUID's
// braced text. Answers the GUIDs that have no class. A class that could be saved under neither
// name is reported and put into `failed`.
std::vector<sys::ClassId> ExportClassesAsTwfix(FixtureLibrary& library, const std::vector<sys::ClassId>& guids,
                                               const std::string& folder, std::vector<sys::ClassId>* failed = nullptr);
// Writes the JSON text of the class of index row i into folder + "/Fixture-" + i + ".txt". False
// with a reason on the first file that cannot be written.
bool DumpClassesAsText(FixtureLibrary& library, const std::string& folder, std::string& error);
// A fixture class read from a JSON fixture file (modification version 0); see
// FixtureClassFromJsonFile for the failures.
rw::ReadResult<FixtureClass> ReadJsonFixtureFile(const std::string& path);

}  // namespace kel
