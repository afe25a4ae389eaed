// The byte carriers under binary streams: a growable memory buffer, a read-only view of the
// caller's bytes, and files. Each has a read and a write position.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ios>
#include <memory>
#include <string>
#include <string_view>

namespace KEP {
class String;
}

namespace KEPCore {

class ByteCarrier {
 public:
  virtual ~ByteCarrier() = default;

  // Copies up to `count` bytes from the read position and moves it on; answers how many.
  virtual std::uint64_t Get(void* buffer, std::uint64_t count) = 0;
  // Writes `count` bytes at the write position and moves it on; answers how many were written.
  virtual std::uint64_t Put(const void* data, std::uint64_t count) = 0;
  // Moves a position to an offset from the start, not beyond the bytes held; false otherwise.
  virtual bool SeekGet(std::uint64_t offset) = 0;
  virtual bool SeekPut(std::uint64_t offset) = 0;
  virtual std::uint64_t TellGet() const = 0;
  virtual std::uint64_t TellPut() const = 0;
  // Number of bytes held.
  virtual std::uint64_t Size() const = 0;
  // Hands written bytes on to where they are kept; false when that fails.
  virtual bool Sync() { return true; }

  // The first byte of a memory carrier; null for files.
  virtual std::uint8_t* Data() { return nullptr; }
  // Writing in place, for carriers that can grow in memory: room for at least `count` bytes at the
  // write position, which stays valid until the next call on the carrier; `end` receives the end of
  // the room. Null when the carrier has no such room (files, views, a frozen buffer, a size beyond
  // the limit).
  virtual std::uint8_t* RoomAt(std::uint64_t /*count*/, std::uint8_t** /*end*/) { return nullptr; }
  // Ends writing in place: the bytes up to `position` (at most the end of the room) are held and
  // the write position moves there.
  virtual void CommitPut(std::uint64_t /*position*/) {}
  // Stops a growable buffer from growing or moving: later writes fail.
  virtual void Freeze() {}
  // Drops what a failed stream wrote, where the carrier can (a file keeps its old contents).
  virtual void Discard() {}
};

// A growable memory buffer: empty at first; the first allocation holds max(32, initial size) and
// later ones double. It can start from the memory of a string that it takes over and hand its
// bytes out as a string, so that a caller saving again and again reuses one block and takes the
// bytes without a copy.
class MemoryBuffer final : public ByteCarrier {
 public:
  explicit MemoryBuffer(std::uint32_t initialSize = 0);
  // Takes over the memory of `storage` (its contents are dropped; its capacity is used before any
  // new allocation).
  MemoryBuffer(std::uint32_t initialSize, std::string&& storage);

  std::uint64_t Get(void* buffer, std::uint64_t count) override;
  std::uint64_t Put(const void* data, std::uint64_t count) override;
  bool SeekGet(std::uint64_t offset) override;
  bool SeekPut(std::uint64_t offset) override;
  std::uint64_t TellGet() const override { return mGet; }
  std::uint64_t TellPut() const override { return mPut; }
  std::uint64_t Size() const override { return mSize; }
  std::uint8_t* Data() override { return reinterpret_cast<std::uint8_t*>(mRoom.data()); }
  std::uint8_t* RoomAt(std::uint64_t count, std::uint8_t** end) override;
  void CommitPut(std::uint64_t position) override;
  void Freeze() override { mFrozen = true; }

  std::string_view Bytes() const { return std::string_view(mRoom.data(), mSize); }
  // Hands out the bytes before the write position without copying them; the buffer is then empty
  // and frozen.
  std::string TakeBytes();

 private:
  // Grows the room to hold at least `end` bytes; false when frozen or beyond the size limit.
  bool Reserve(std::uint64_t end);

  // The memory the buffer may write: its whole length is room, its first mSize bytes are held.
  std::string mRoom;
  std::uint64_t mSize = 0;
  std::uint64_t mFirstCapacity;
  std::uint64_t mGet = 0;
  std::uint64_t mPut = 0;
  bool mFrozen = false;
};

// A carrier with no room for writing: every write fails.
class ReadOnlyCarrier : public ByteCarrier {
 public:
  std::uint64_t Put(const void*, std::uint64_t) override { return 0; }
  bool SeekPut(std::uint64_t offset) override { return offset == 0; }
  std::uint64_t TellPut() const override { return 0; }
};

// The caller's bytes, read in place. A length of 0 is empty data; lengths are capped at
// 2^31 - 1.
class MemoryView final : public ReadOnlyCarrier {
 public:
  MemoryView(const void* data, std::uint32_t length);

  std::uint64_t Get(void* buffer, std::uint64_t count) override;
  bool SeekGet(std::uint64_t offset) override;
  std::uint64_t TellGet() const override { return mGet; }
  std::uint64_t Size() const override { return mLength; }
  std::uint8_t* Data() override { return const_cast<std::uint8_t*>(mData); }

 private:
  const std::uint8_t* mData;
  std::uint64_t mLength;
  std::uint64_t mGet = 0;
};

// The file-system form of a path: its UTF-8 text. Empty (refused) when the path holds a NUL or a
// lone surrogate, or is empty.
std::string FileSystemPath(const KEP::String& path);

// A file opened for reading, shared with other readers and writers.
class InputFile final : public ReadOnlyCarrier {
 public:
  // Null when the path is refused or the file cannot be opened.
  static std::unique_ptr<InputFile> Open(const KEP::String& path);
  ~InputFile() override;

  std::uint64_t Get(void* buffer, std::uint64_t count) override;
  bool SeekGet(std::uint64_t offset) override;
  std::uint64_t TellGet() const override { return mGet; }
  std::uint64_t Size() const override { return mSize; }

 private:
  InputFile(std::FILE* file, std::uint64_t size) : mFile(file), mSize(size) {}

  std::FILE* mFile;
  std::uint64_t mSize;
  std::uint64_t mGet = 0;
};

// A file written from scratch, or continued. The bytes collect in memory; each Sync (and the
// destruction) replaces the file with them through a temporary file beside it (see
// sys::WriteFileAtomically), so a failed save never destroys the old copy.
class OutputFile final : public ByteCarrier {
 public:
  // With the at-end or the append flag in `mode` (and no truncate flag) the carrier starts with
  // the file's bytes, to be continued (a missing file starts empty); otherwise it starts empty and
  // the file is created or replaced. Null when the path is refused or the file cannot be read.
  static std::unique_ptr<OutputFile> Create(const KEP::String& path,
                                            std::ios_base::openmode mode = std::ios_base::out);
  // True when `mode` asks for the file's contents to be continued.
  static bool ContinuesFile(std::ios_base::openmode mode);
  ~OutputFile() override;

  std::uint64_t Get(void* buffer, std::uint64_t count) override { return mBuffer.Get(buffer, count); }
  std::uint64_t Put(const void* data, std::uint64_t count) override;
  bool SeekGet(std::uint64_t offset) override { return mBuffer.SeekGet(offset); }
  bool SeekPut(std::uint64_t offset) override { return mBuffer.SeekPut(offset); }
  std::uint64_t TellGet() const override { return mBuffer.TellGet(); }
  std::uint64_t TellPut() const override { return mBuffer.TellPut(); }
  std::uint64_t Size() const override { return mBuffer.Size(); }
  // Writes the file when bytes changed since the last Sync; false when that failed.
  bool Sync() override;
  void Discard() override { mDiscarded = true; }

  // The text of the last failure, empty when none.
  const std::string& Error() const { return mError; }

 private:
  explicit OutputFile(std::string path) : mPath(std::move(path)) {}
  // Takes the file's bytes into the buffer; true also when there is no file.
  bool LoadExisting();

  std::string mPath;
  MemoryBuffer mBuffer;
  std::string mError;
  bool mDirty = true;
  bool mDiscarded = false;
};

}  // namespace KEPCore
