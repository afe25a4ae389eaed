// kel::MemBasedFixtureStore: fixture classes held in memory (the user's workspace), with the
// workspace file "Workspace.db" they are saved to and loaded from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/util/COMArray.h"
#include "library/FixtureStore.h"
#include "platform/ReadResult.h"

namespace kel {

// The version the workspace file is written with and the only one read.
inline constexpr std::int32_t kWorkspaceFileVersion = 1;
// The most bytes a workspace file may hold. A large real workspace of 3,000 fixtures takes some
// 6 MB (2 KB a fixture); 32 MB leaves room for five times that, or for some hundreds of the
// largest fixtures, while loading it stays within seconds and a few hundred MB of memory (a file
// takes about five times its size while it is read). A larger file is refused before it is read,
// and a workspace that would be larger is not saved.
inline constexpr std::uint64_t kMaxWorkspaceFileBytes = 32ull * 1024 * 1024;

class MemBasedFixtureStore : public FixtureStore {
 public:
  MemBasedFixtureStore();
  ~MemBasedFixtureStore() override;

  // The store-local id of a class is its position in the store.
  std::vector<sys::ClassId> GetGuids() override;
  FixtureIndexList GetManufacturerIndex(std::uint64_t manufacturerIndex) override;
  FixtureIndexList GetIndex() override;
  ManufacturerList GetManufacturers() override;
  rw::ComPtr<IFixtureClass> FindByGuid(const sys::ClassId& guid) override;
  rw::ComPtr<IFixtureClass> GetById(std::uint64_t id) override;
  // Appends the class, taking one reference (null is ignored).
  void Add(IFixtureClass* fixtureClass) override;
  // The first class whose name equals the text (ignoring ASCII letter case), or null.
  rw::ComPtr<IFixtureClass> FindByName(const KEP::String& name);

  std::uint32_t Count() const { return mClasses.Count(); }
  // Every class in store order, each once, also where classes share a GUID.
  std::vector<rw::ComPtr<IFixtureClass>> Classes();
  // Removes (and releases) every class.
  void Clear() { mClasses.Truncate(0); }

  // Writes every class as form 1 stored data through a temporary file and a rename, so a failed
  // save keeps the old file. Classes sharing a GUID are all written. False with a reason in `error`
  // when a class cannot be enciphered (no stored-data key), the file would be larger than
  // kMaxWorkspaceFileBytes, or it cannot be written.
  [[nodiscard]] bool SaveWorkspaceFile(const KEP::String& path, std::string& error);
  // Replaces the store's classes by those of the file. Every class is built before any is
  // swapped in: on failure the store keeps its classes and the answer says why:
  // - KEP_E_GENERAL_FILE_READ_ERROR: no such file, or it cannot be read;
  // - HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE): over kMaxWorkspaceFileBytes;
  // - KEP_E_INVALID_VERSION_NUMBER: a version other than 1;
  // - kInvalidData: a count or length beyond the bytes left, bytes after the last
  //   record, or a record whose stored data does not make a class (the text names the record).
  // No answer (std::nullopt) when the file was read.
  std::optional<rw::ReadFailure> LoadWorkspaceFile(const KEP::String& path);

  // The workspace file's bytes for the classes; false with a reason when one cannot be enciphered.
  static bool WorkspaceBytes(const std::vector<IFixtureClass*>& classes, std::string& bytes, std::string& error);
  // The classes of a workspace file's bytes; fails as LoadWorkspaceFile does.
  static std::optional<rw::ReadFailure> ParseWorkspaceBytes(std::string_view bytes,
                                                            std::vector<rw::ComPtr<IFixtureClass>>& classes);

 private:
  void RebuildManufacturers();

  utl::InterfaceArray<IFixtureClass> mClasses;
  std::vector<KEP::String> mManufacturers;
};

}  // namespace kel
