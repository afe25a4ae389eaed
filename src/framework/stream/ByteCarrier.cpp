// Memory and file carriers of binary streams.
#include "framework/stream/ByteCarrier.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "base/sys/AtomicFile.h"
#include "kep/string/KEPString.h"

namespace KEPCore {

namespace {
// Upper bound, 2^31 - 1 bytes, on a memory buffer's room and a view's length; Reserve refuses to
// grow past it.
constexpr std::uint64_t kMaxMemoryLength = 0x7FFFFFFFu;
constexpr std::uint64_t kMinFirstAllocation = 32;
}  // namespace

// No memory is allocated here, only the size of the first allocation is fixed: an initial size of
// 0 gives 32, and 100 gives 100.
MemoryBuffer::MemoryBuffer(std::uint32_t initialSize)
    : mFirstCapacity(std::max<std::uint64_t>(kMinFirstAllocation,
                                             std::min<std::uint64_t>(initialSize, kMaxMemoryLength))) {}

MemoryBuffer::MemoryBuffer(std::uint32_t initialSize, std::string&& storage) : MemoryBuffer(initialSize) {
  // Clearing makes the string empty, so the first Reserve takes the mFirstCapacity path and does
  // not double.
  mRoom = std::move(storage);
  mRoom.clear();
}

// Growth trace: with an empty room and end 10 the room becomes 32; with a room of 32 and end 40 it
// becomes max(40, 64) = 64, then is capped at the limit.
bool MemoryBuffer::Reserve(std::uint64_t end) {
  if (end <= mRoom.size()) return true;
  if (mFrozen || end > kMaxMemoryLength) return false;
  // Within the capacity of a string taken over this moves nothing.
  const std::uint64_t room = std::max(end, mRoom.empty() ? mFirstCapacity : mRoom.size() * 2);
  mRoom.resize(std::min(room, kMaxMemoryLength));
  return true;
}

std::uint64_t MemoryBuffer::Get(void* buffer, std::uint64_t count) {
  // Only the held bytes (mSize) can be read, never the spare room past them; this answers 0 when
  // the read position is at or past mSize.
  const std::uint64_t n = std::min(count, mSize - std::min(mGet, mSize));
  if (n > 0) std::memcpy(buffer, mRoom.data() + mGet, n);
  mGet += n;
  return n;
}

std::uint64_t MemoryBuffer::Put(const void* data, std::uint64_t count) {
  // Nothing is partly written: a write that cannot be reserved whole answers 0. A write after
  // seeking back overwrites held bytes, and mSize grows only if the write ends past it.
  if (mFrozen || count == 0) return 0;
  const std::uint64_t end = mPut + count;
  if (!Reserve(end)) return 0;
  std::memcpy(mRoom.data() + mPut, data, count);
  CommitPut(end);
  return count;
}

std::uint8_t* MemoryBuffer::RoomAt(std::uint64_t count, std::uint8_t** end) {
  if (mFrozen || !Reserve(mPut + count)) return nullptr;
  *end = Data() + mRoom.size();
  return Data() + mPut;
}

void MemoryBuffer::CommitPut(std::uint64_t position) {
  // The position is clamped to the room, and the held size never shrinks.
  mPut = std::min<std::uint64_t>(position, mRoom.size());
  mSize = std::max(mSize, mPut);
}

std::string MemoryBuffer::TakeBytes() {
  // Bytes held past the write position (left after seeking back) are cut off before the string is
  // handed out.
  mRoom.resize(std::min(mPut, mSize));
  std::string bytes = std::move(mRoom);
  mRoom = std::string();
  mSize = mGet = mPut = 0;
  mFrozen = true;
  return bytes;
}

bool MemoryBuffer::SeekGet(std::uint64_t offset) {
  if (offset > mSize) return false;
  mGet = offset;
  return true;
}

bool MemoryBuffer::SeekPut(std::uint64_t offset) {
  // The write position can only move within held bytes, never into spare room.
  if (offset > mSize) return false;
  mPut = offset;
  return true;
}

MemoryView::MemoryView(const void* data, std::uint32_t length)
    : mData(static_cast<const std::uint8_t*>(data)),
      mLength(data == nullptr ? 0 : std::min<std::uint64_t>(length, kMaxMemoryLength)) {}

std::uint64_t MemoryView::Get(void* buffer, std::uint64_t count) {
  const std::uint64_t n = std::min(count, mLength - mGet);
  if (n > 0) std::memcpy(buffer, mData + mGet, n);
  mGet += n;
  return n;
}

bool MemoryView::SeekGet(std::uint64_t offset) {
  if (offset > mLength) return false;
  mGet = offset;
  return true;
}

std::string FileSystemPath(const KEP::String& path) {
  const std::u16string_view units = path.View();
  // A NUL would cut the path short once it is passed on as a C string; a conversion error also
  // yields the empty, refused path.
  if (units.empty() || units.find(u'\0') != std::u16string_view::npos) return {};
  try {
    return KEP::ToUtf8String(path);
  } catch (const std::range_error&) {
    return {};
  }
}

std::unique_ptr<InputFile> InputFile::Open(const KEP::String& path) {
  const std::string fsPath = FileSystemPath(path);
  if (fsPath.empty()) return nullptr;
  std::FILE* file = std::fopen(fsPath.c_str(), "rb");
  if (file == nullptr) return nullptr;
  // The size is measured once by seeking to the end, then the file is rewound for reading.
  if (::fseeko(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    return nullptr;
  }
  const off_t size = ::ftello(file);
  if (size < 0 || ::fseeko(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return std::unique_ptr<InputFile>(new InputFile(file, static_cast<std::uint64_t>(size)));
}

InputFile::~InputFile() { std::fclose(mFile); }

std::uint64_t InputFile::Get(void* buffer, std::uint64_t count) {
  const std::uint64_t n = std::fread(buffer, 1, count, mFile);
  mGet += n;
  return n;
}

bool InputFile::SeekGet(std::uint64_t offset) {
  // The bounds check comes before the cast, so the offset always fits off_t.
  if (offset > mSize || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  if (::fseeko(mFile, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  mGet = offset;
  return true;
}

std::unique_ptr<OutputFile> OutputFile::Create(const KEP::String& path, std::ios_base::openmode mode) {
  std::string fsPath = FileSystemPath(path);
  if (fsPath.empty()) return nullptr;
  std::unique_ptr<OutputFile> file(new OutputFile(std::move(fsPath)));
  if (ContinuesFile(mode) && !file->LoadExisting()) return nullptr;
  return file;
}

bool OutputFile::ContinuesFile(std::ios_base::openmode mode) {
  return (mode & (std::ios_base::ate | std::ios_base::app)) != 0 && (mode & std::ios_base::trunc) == 0;
}

bool OutputFile::LoadExisting() {
  std::FILE* file = std::fopen(mPath.c_str(), "rb");
  // A missing file is a successful empty start; any other open failure refuses the carrier.
  if (file == nullptr) return errno == ENOENT;
  char chunk[65536];
  bool ok = true;
  while (ok) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    // A file beyond what a memory carrier holds cannot be continued.
    if (n > 0 && mBuffer.Put(chunk, n) != n) ok = false;
    // A short chunk means end of file or an error; ferror below tells which.
    if (n < sizeof chunk) break;
  }
  ok = ok && std::ferror(file) == 0;  // a folder opens, but cannot be read
  std::fclose(file);
  // The write position goes back to 0; the stream using the carrier decides where continued
  // writing starts.
  return ok && mBuffer.SeekPut(0);
}

OutputFile::~OutputFile() { Sync(); }

std::uint64_t OutputFile::Put(const void* data, std::uint64_t count) {
  // The carrier is marked dirty even when the buffer refuses the bytes.
  mDirty = true;
  return mBuffer.Put(data, count);
}

bool OutputFile::Sync() {
  // A discarded carrier never writes the file. Because mDirty starts true, an unwritten carrier
  // still creates an empty file. After a write attempt mDirty is cleared even on failure, so a
  // later Sync with no new bytes answers only from mError.
  if (mDiscarded) return false;
  if (!mDirty) return mError.empty();
  mError.clear();
  const bool ok = sys::WriteFileAtomically(mPath, mBuffer.Bytes(), mError);
  mDirty = false;
  return ok;
}

}  // namespace KEPCore
