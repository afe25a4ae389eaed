// The fixture library: single calls on its store, plus the maintenance exports.
#include "library/FixtureLibrary.h"

#include <set>
#include <sstream>

#include "base/sys/AtomicFile.h"
#include "fixture/json/FixtureClassJson.h"
#include "platform/Assert.h"

namespace kel {
namespace {

// The JSON text of the class of a row; false (reported) when the row's class is gone.
bool AppendRowJson(FixtureStore& store, const FixtureIndexEntry& row, std::ostream& out) {
  rw::ComPtr<IFixtureClass> fixtureClass = store.GetById(row.Id());
  auto* fclass = dynamic_cast<FixtureClass*>(fixtureClass.get());
  // The class must be a FixtureClass for the JSON writer, so a row whose id finds nothing, or
  // finds a class of another kind, is reported and skipped by the caller rather than written.
  if (!RW_ASSERT_MSG(fclass != nullptr, "the class of an index row is missing")) return false;
  FixtureClassToJson(*fclass, out);
  return true;
}

// True when the name is a plain file name whose path stays inside the folder.
bool StaysInFolder(const std::string& name) {
  // Backslashes and other separators are already turned into "_" by SafeFileName, so only the
  // names that still point at the folder itself or its parent, and any slash, are refused here.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

FixtureLibrary::FixtureLibrary(FixtureStore* store, bool ownsStore) : mFixtureStore(store), mOwnsStore(ownsStore) {
  RW_ASSERT_MSG(mFixtureStore != nullptr, "mFixtureStore");
}

FixtureLibrary::~FixtureLibrary() {
  // Only a store handed over with ownsStore is deleted; a borrowed store outlives the library.
  if (mOwnsStore) delete mFixtureStore;
}

IFixtureClass* FixtureLibrary::CreateClass(const GUID& guid) {
  IFixtureClass* out = nullptr;
  // The reference held by the lookup is handed over to `out`; `out` stays null when no class has
  // the GUID.
  FindClassByGuid(sys::ClassId(guid)).forget(&out);
  return out;
}

rw::ComPtr<IFixtureClass> FixtureLibrary::FindClassByGuid(const sys::ClassId& guid) {
  return mFixtureStore != nullptr ? mFixtureStore->FindByGuid(guid) : nullptr;
}

rw::ComPtr<IFixtureClass> FixtureLibrary::ClassById(LibraryFixtureIndex id) {
  return mFixtureStore != nullptr ? mFixtureStore->GetById(id.GetIndex()) : nullptr;
}

utl::InterfaceArray<IFixtureClass> FixtureLibrary::ClassesForGuids(const std::vector<sys::ClassId>& guids) {
  utl::InterfaceArray<IFixtureClass> classes(0, 0, 8, true, true);
  for (const sys::ClassId& guid : guids) {
    if (rw::ComPtr<IFixtureClass> found = FindClassByGuid(guid)) classes.Add(found.get());
  }
  return classes;
}

void FixtureLibrary::Add(IFixtureClass* fixtureClass) {
  if (mFixtureStore != nullptr) mFixtureStore->Add(fixtureClass);
}

rw::ComPtr<IFixture> FixtureLibrary::CreateFixture(const sys::ClassId& guid, std::uint32_t mode) {
  rw::ComPtr<IFixtureClass> fixtureClass = FindClassByGuid(guid);
  if (!fixtureClass) return nullptr;
  rw::ComPtr<IFixture> fixture;
  if (fixtureClass->CreateFixture(mode, rw::GetterAddRefs(fixture)) != S_OK) return nullptr;
  return fixture;
}

utl::InterfaceArray<IFixture> FixtureLibrary::CreateFixtures(std::uint32_t id, std::uint32_t count) {
  utl::InterfaceArray<IFixture> fixtures(0, 0, 8, true, true);
  rw::ComPtr<IFixtureClass> fixtureClass = mFixtureStore != nullptr ? mFixtureStore->GetById(id) : nullptr;
  // With no class at that id, the failure is reported and an empty array comes back instead of
  // `count` fixtures.
  if (!RW_ASSERT_MSG(fixtureClass, "ok")) return fixtures;
  for (std::uint32_t i = 0; i < count; ++i) {
    rw::ComPtr<IFixture> fixture;
    // A fixture that fails to be created is skipped, so the array may hold fewer than `count`
    // fixtures.
    if (fixtureClass->CreateFixture(0, rw::GetterAddRefs(fixture)) == S_OK) fixtures.Add(fixture.get());
  }
  return fixtures;
}

FixtureIndexList FixtureLibrary::IndexForGuids(const std::vector<sys::ClassId>& guids) {
  FixtureIndexList rows;
  if (mFixtureStore == nullptr) return rows;
  // The set counts a GUID given twice only once, and the rows come out in the index's order, not
  // in the order of `guids`.
  const std::set<sys::ClassId> wanted(guids.begin(), guids.end());
  for (FixtureIndexEntry& row : mFixtureStore->GetIndex()) {
    if (wanted.count(row.Rep().GetClassId()) != 0) rows.push_back(std::move(row));
  }
  return rows;
}

bool FixtureLibrary::DumpJsonFile(const std::string& path, std::string& error) {
  std::ostringstream text;
  // A row whose class is gone is skipped (reported) and the others are still written, all as one
  // text in a single atomic write.
  for (const FixtureIndexEntry& row : mFixtureStore->GetIndex()) AppendRowJson(*mFixtureStore, row, text);
  return sys::WriteFileAtomically(path, text.str(), error);
}

void FixtureLibrary::WriteGuidNameList(const std::vector<sys::ClassId>& guids, std::ostream& out) {
  for (const sys::ClassId& guid : guids) {
    out << guid.AsString();
    if (rw::ComPtr<IFixtureClass> fixtureClass = FindClassByGuid(guid)) {
      try {
        out << KEP::ToUtf8String(ClassName(fixtureClass.get()));
      } catch (const std::exception&) {
        // A name with a lone surrogate is left out rather than written broken.
      }
    }
    out << "\r\n";
  }
}

MemoryFixtureLib::MemoryFixtureLib() : FixtureLibrary(new MemBasedFixtureStore(), true) {
  // The cast holds because the base was built over the MemBasedFixtureStore made just above, and
  // the base owns it.
  mMemoryStore = static_cast<MemBasedFixtureStore*>(&Store());
}

std::optional<rw::ReadFailure> MemoryFixtureLib::LoadFile(const std::string& path) {
  return mMemoryStore->LoadWorkspaceFile(KEP::String(path));
}

bool MemoryFixtureLib::SaveFile(const std::string& path, std::string& error) {
  return mMemoryStore->SaveWorkspaceFile(KEP::String(path), error);
}

std::string SafeFileName(const std::string& text) {
  std::string name;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Each refused byte becomes one "_", so "a/b:c" gives "a_b_c"; bytes from 0x80 up pass
    // through, keeping UTF-8 intact.
    const bool refused = u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    name.push_back(refused ? '_' : c);
  }
  // Leading dots and spaces go, so "..x" gives "x"; a name of only dots and spaces becomes empty.
  std::size_t start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  if (name.size() > 200) {
    name.resize(200);
    // Do not end inside a UTF-8 sequence.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    // After the continuation bytes are popped, a lead byte (0xC0 or above) left at the end begins
    // a cut sequence. For example, a cut after "E2 82" of a three-byte character pops 82, then E2.
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  // The result is checked once more, so only a name that stays in the folder, or an empty string,
  // comes back.
  return StaysInFolder(name) ? name : std::string();
}

std::vector<sys::ClassId> ExportClassesAsTwfix(FixtureLibrary& library, const std::vector<sys::ClassId>& guids,
                                               const std::string& folder, std::vector<sys::ClassId>* failed) {
  std::vector<sys::ClassId> missing;
  for (const sys::ClassId& guid : guids) {
    rw::ComPtr<IFixtureClass> fixtureClass = library.FindClassByGuid(guid);
    // A class that is found but is not a FixtureClass cannot be saved and is counted among the
    // missing GUIDs.
    auto* fclass = dynamic_cast<FixtureClass*>(fixtureClass.get());
    if (fclass == nullptr) {
      missing.push_back(guid);
      continue;
    }
    std::string name;
    try {
      name = SafeFileName(KEP::ToUtf8String(ClassName(fclass)));
    } catch (const std::exception&) {
      name.clear();  // a name that is not valid text falls back to the GUID
    }
    bool ok = !name.empty() && fclass->SaveToFile(KEP::String(folder + "/" + name + ".twfix"));
    // The GUID's text is the second try, both when the name was unusable and when saving under the
    // name failed.
    if (!ok) ok = fclass->SaveToFile(KEP::String(folder + "/" + guid.AsString() + ".twfix"));
    // A class is put into `failed` only when both saves failed; the failure is reported even when
    // `failed` is null.
    if (!RW_ASSERT_MSG(ok, "ok") && failed != nullptr) failed->push_back(guid);
  }
  return missing;
}

bool DumpClassesAsText(FixtureLibrary& library, const std::string& folder, std::string& error) {
  FixtureStore& store = library.Store();
  const FixtureIndexList rows = store.GetIndex();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::ostringstream text;
    // `i` is the row's place in the index, so a skipped row leaves a gap: rows 0 and 2 give
    // Fixture-0.txt and Fixture-2.txt.
    if (!AppendRowJson(store, rows[i], text)) continue;
    // The first failed write stops the dump with the reason left in `error`; files already written
    // stay.
    if (!sys::WriteFileAtomically(folder + "/Fixture-" + std::to_string(i) + ".txt", text.str(), error)) return false;
  }
  return true;
}

rw::ReadResult<FixtureClass> ReadJsonFixtureFile(const std::string& path) {
  return FixtureClassFromJsonFile(KEP::String(path));
}

}  // namespace kel
