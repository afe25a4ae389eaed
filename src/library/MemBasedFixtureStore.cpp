// The memory store and the workspace file: version 1, the class count, then per class the byte
// length and the form 1 stored data, all integers 32-bit little-endian.
#include "library/MemBasedFixtureStore.h"

#include <map>

#include "base/sys/AtomicFile.h"
#include "fixture/FixtureReadFailures.h"
#include "fixture/json/FixtureClassJson.h"
#include "kep/core/KEPX.h"

namespace kel {
namespace {

void PutU32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads a 32-bit little-endian value at `pos`; false when fewer than four bytes are left.
bool GetU32(std::string_view bytes, std::size_t& pos, std::uint32_t& value) {
  if (bytes.size() - pos < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
  pos += 4;
  return true;
}

rw::ReadFailure FormatFailure(std::string text) { return rw::ReadFailure{kInvalidData, std::move(text)}; }

// A size for a message: in whole GiB where it is one, else in MB.
std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint64_t kGiB = 1024 * kMiB;
  if (bytes > 0 && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  return std::to_string(bytes / kMiB) + " MB";
}

// Why a workspace file is not read or written.
std::string TooLargeText(std::uint64_t maxBytes) {
  return "the workspace file is larger than " + SizeText(maxBytes) + ", the most a workspace file may hold";
}

}  // namespace

MemBasedFixtureStore::MemBasedFixtureStore() : mClasses(32, 0, 0, true, true) {}

MemBasedFixtureStore::~MemBasedFixtureStore() = default;

std::vector<sys::ClassId> MemBasedFixtureStore::GetGuids() {
  std::vector<sys::ClassId> guids;
  guids.reserve(mClasses.Count());
  for (std::uint32_t i = 0; i < mClasses.Count(); ++i) guids.push_back(ClassGuid(mClasses[i]));
  return guids;
}

FixtureIndexList MemBasedFixtureStore::GetManufacturerIndex(std::uint64_t manufacturerIndex) {
  FixtureIndexList rows;
  if (manufacturerIndex >= mManufacturers.size()) return rows;
  const KEP::String& name = mManufacturers[manufacturerIndex];
  for (std::uint32_t i = 0; i < mClasses.Count(); ++i) {
    if (ClassManufacturer(mClasses[i]) == name) IndexEntryFor(mClasses[i], rows, i);
  }
  return rows;
}

FixtureIndexList MemBasedFixtureStore::GetIndex() {
  FixtureIndexList rows;
  for (std::uint32_t i = 0; i < mClasses.Count(); ++i) IndexEntryFor(mClasses[i], rows, i);
  return rows;
}

void MemBasedFixtureStore::RebuildManufacturers() {
  mManufacturers.clear();
  std::map<KEP::String, std::size_t> seen;  // ordered case-sensitively: Acme and ACME differ
  for (std::uint32_t i = 0; i < mClasses.Count(); ++i) {
    KEP::String name = ClassManufacturer(mClasses[i]);
    if (seen.emplace(name, mManufacturers.size()).second) mManufacturers.push_back(name);
  }
}

ManufacturerList MemBasedFixtureStore::GetManufacturers() {
  RebuildManufacturers();
  ManufacturerList list;
  list.reserve(mManufacturers.size());
  for (std::size_t i = 0; i < mManufacturers.size(); ++i) list.push_back({mManufacturers[i], i});
  return list;
}

rw::ComPtr<IFixtureClass> MemBasedFixtureStore::FindByGuid(const sys::ClassId& guid) {
  for (std::uint32_t i = 0; i < mClasses.Count(); ++i) {
    if (ClassGuid(mClasses[i]) == guid) return mClasses[i];
  }
  return nullptr;
}

rw::ComPtr<IFixtureClass> MemBasedFixtureStore::GetById(std::uint64_t id) {
  if (id >= mClasses.Count()) return nullptr;
  return mClasses[static_cast<std::uint32_t>(id)];
}

void MemBasedFixtureStore::Add(IFixtureClass* fixtureClass) {
  if (fixtureClass != nullptr) mClasses.Add(fixtureClass);
}

std::vector<rw::ComPtr<IFixtureClass>> MemBasedFixtureStore::Classes() {
  std::vector<rw::ComPtr<IFixtureClass>> classes;
  classes.reserve(mClasses.Count());
  for (std::uint32_t i = 0; i < mClasses.Count(); ++i) classes.emplace_back(mClasses[i]);
  return classes;
}

rw::ComPtr<IFixtureClass> MemBasedFixtureStore::FindByName(const KEP::String& name) {
  for (std::uint32_t i = 0; i < mClasses.Count(); ++i) {
    if (ClassName(mClasses[i]) == name) return mClasses[i];
  }
  return nullptr;
}

bool MemBasedFixtureStore::WorkspaceBytes(const std::vector<IFixtureClass*>& classes, std::string& bytes,
                                          std::string& error, std::uint64_t maxBytes) {
  bytes.clear();
  PutU32(bytes, static_cast<std::uint32_t>(kWorkspaceFileVersion));
  PutU32(bytes, static_cast<std::uint32_t>(classes.size()));
  for (std::size_t i = 0; i < classes.size(); ++i) {
    auto* fclass = dynamic_cast<FixtureClass*>(classes[i]);
    if (fclass == nullptr) {
      error = "class " + std::to_string(i) + " is not a fixture class";
      return false;
    }
    std::string text;
    try {
      text = KEP::ToUtf8String(FixtureClassEncipheredJson(*fclass));
    } catch (const std::exception& e) {
      error = "class " + std::to_string(i) + " cannot be stored: " + e.what();
      return false;
    }
    if (text.size() > 0xFFFFFFFFu) {
      error = "class " + std::to_string(i) + " is too large for the workspace file";
      return false;
    }
    if (bytes.size() + 4 + text.size() > maxBytes) {
      bytes.clear();
      error = TooLargeText(maxBytes) + "; remove fixtures from the workspace";
      return false;
    }
    PutU32(bytes, static_cast<std::uint32_t>(text.size()));
    bytes += text;
  }
  return true;
}

bool MemBasedFixtureStore::SaveWorkspaceFile(const KEP::String& path, std::string& error, std::uint64_t maxBytes) {
  std::vector<IFixtureClass*> classes;
  classes.reserve(mClasses.Count());
  for (std::uint32_t i = 0; i < mClasses.Count(); ++i) classes.push_back(mClasses[i]);
  std::string bytes;
  // A file that would not be read back is not written: the old one stays.
  if (!WorkspaceBytes(classes, bytes, error, maxBytes)) return false;
  std::string utf8Path;
  try {
    utf8Path = KEP::ToUtf8String(path);
  } catch (const std::exception&) {
    error = "the path is not valid text";
    return false;
  }
  // The workspace is the program's own file in the user's data folder: private from its creation.
  return sys::WriteFileAtomically(utf8Path, bytes, error, sys::NewFileMode::kOwnerOnly);
}

std::optional<rw::ReadFailure> MemBasedFixtureStore::ParseWorkspaceBytes(
    std::string_view bytes, std::vector<rw::ComPtr<IFixtureClass>>& classes) {
  classes.clear();
  std::size_t pos = 0;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  if (!GetU32(bytes, pos, version)) return FormatFailure("the file ends inside its version");
  if (static_cast<std::int32_t>(version) != kWorkspaceFileVersion) {
    return rw::ReadFailure{KEP_E_INVALID_VERSION_NUMBER,
                           "version " + std::to_string(static_cast<std::int32_t>(version)) + " is not read (only 1)"};
  }
  if (!GetU32(bytes, pos, count)) return FormatFailure("the file ends inside its class count");
  // Each record needs at least its four length bytes.
  if (count > (bytes.size() - pos) / 4) {
    return FormatFailure("the class count " + std::to_string(count) + " is more than the file holds");
  }
  std::vector<rw::ComPtr<IFixtureClass>> read;
  read.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!GetU32(bytes, pos, length)) return FormatFailure("record " + std::to_string(i) + " ends inside its length");
    if (length > bytes.size() - pos) {
      return FormatFailure("record " + std::to_string(i) + " is longer than the bytes left");
    }
    const std::string text(bytes.substr(pos, length));
    pos += length;
    rw::ReadResult<FixtureClass> fclass = FixtureClassFromStoredData(kStoredDataEnciphered, KEP::String(text), 0);
    if (!fclass) return rw::ReadFailure{fclass.Code(), "record " + std::to_string(i) + ": " + fclass.Text()};
    read.emplace_back(fclass.Take());
  }
  if (pos != bytes.size()) return FormatFailure("bytes follow the last record");
  classes = std::move(read);
  return std::nullopt;
}

std::optional<rw::ReadFailure> MemBasedFixtureStore::LoadWorkspaceFile(const KEP::String& path,
                                                                       std::uint64_t maxBytes) {
  std::string bytes;
  if (auto failure = ReadFixtureFile(path, maxBytes, bytes)) {
    if (failure->code == kFileTooLarge) failure->text = TooLargeText(maxBytes);
    return failure;
  }
  std::vector<rw::ComPtr<IFixtureClass>> classes;
  if (auto failure = ParseWorkspaceBytes(bytes, classes)) return failure;
  mClasses.Truncate(0);
  for (const auto& fixtureClass : classes) mClasses.Add(fixtureClass.get());
  return std::nullopt;
}

}  // namespace kel
