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
// The most bytes a workspace file may hold, the same for reading and writing. It guards only
// against files no user could have made: real fixtures take some 56 KB each in the file (a tenth
// of them over 235 KB), so 1 GiB holds some 18,000 typical fixtures or 4,000 large ones. A load
// adds about 1.6 times the file's size to the peak memory (bench/workspace_file.cpp: 104 MB for
// the 65 MB file of the 623 real fixtures), so even the largest file allowed loads in some 2 GB. It is a
// fixed figure, not one taken from this machine's memory, so that a file saved on one machine is
// read on every other. A larger file is refused before it is read, and a workspace that would be
// larger is not saved.
inline constexpr std::uint64_t kMaxWorkspaceFileBytes = 1ull * 1024 * 1024 * 1024;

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
  // save keeps the old file. A new file is readable and writable by its owner alone; an existing
  // one keeps its mode. Classes sharing a GUID are all written. False with a reason in `error`
  // when a class cannot be enciphered (no stored-data key), the file would be larger than
  // `maxBytes`, or it cannot be written.
  [[nodiscard]] bool SaveWorkspaceFile(const KEP::String& path, std::string& error,
                                       std::uint64_t maxBytes = kMaxWorkspaceFileBytes);
  // Replaces the store's classes by those of the file. Every class is built before any is
  // swapped in: on failure the store keeps its classes and the answer says why:
  // - KEP_E_GENERAL_FILE_READ_ERROR: no such file, or it cannot be read;
  // - HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE): over `maxBytes`;
  // - KEP_E_INVALID_VERSION_NUMBER: a version other than 1;
  // - kInvalidData: a count or length beyond the bytes left, bytes after the last
  //   record, or a record whose stored data does not make a class (the text names the record).
  // No answer (std::nullopt) when the file was read.
  std::optional<rw::ReadFailure> LoadWorkspaceFile(const KEP::String& path,
                                                   std::uint64_t maxBytes = kMaxWorkspaceFileBytes);

  // The workspace file's bytes for the classes; false with a reason when one cannot be enciphered
  // or the bytes would be more than `maxBytes` (found as they are made, so no more is built).
  static bool WorkspaceBytes(const std::vector<IFixtureClass*>& classes, std::string& bytes, std::string& error,
                             std::uint64_t maxBytes = kMaxWorkspaceFileBytes);
  // The classes of a workspace file's bytes; fails as LoadWorkspaceFile does.
  static std::optional<rw::ReadFailure> ParseWorkspaceBytes(std::string_view bytes,
                                                            std::vector<rw::ComPtr<IFixtureClass>>& classes);

 private:
  void RebuildManufacturers();

  utl::InterfaceArray<IFixtureClass> mClasses;
  std::vector<KEP::String> mManufacturers;
};

}  // namespace kel
