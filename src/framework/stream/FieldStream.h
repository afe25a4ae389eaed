// Typed reads and writes of runs of fields, for records that read or write many small values in a
// row (the fixture record and its definition block). Over a memory stream they work inline on the
// stream's bytes: no call per value, and the stream's state is touched only where a run starts and
// ends. Over any other stream, and for every value that the bytes in place cannot give as it
// stands (too few bytes, a malformed string, the narrow strings of old streams), they call the
// stream interface instead, so the bytes read and written, the values and the stream's error state
// are exactly those of the interface calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "framework/stream/BinInStreamImpl.h"
#include "framework/stream/BinOutStreamImpl.h"
#include "framework/stream/BinStreamInterfaces.h"
#include "framework/stream/StreamFormat.h"
#include "framework/stream/StreamString.h"
#include "kep/string/KEPString.h"

namespace KEPCore {

// Reads fields from an input stream. Each read answers the value, or 0 (the empty string, a
// buffer left as it was) once the stream is in error; Ok() says whether every read so far
// succeeded, so a record checks the status once per run of fields. While the reader reads in
// place the stream's read position lags behind: Sync() (or the destructor) moves it up before
// anyone else reads from the stream.
class FieldReader {
 public:
  explicit FieldReader(IBinInStream& in) : mIn(in), mImpl(dynamic_cast<BinInStreamImpl*>(&in)) {
    if (mImpl != nullptr) mUtf16 = mImpl->Version() >= stream::kFirstUtf16Version;
    Acquire();
  }
  ~FieldReader() { Release(); }
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  std::int32_t Long() { return Value(&IBinInStream::ReadLong); }
  std::int16_t Short() { return Value(&IBinInStream::ReadShort); }
  std::int8_t Byte() { return Value(&IBinInStream::ReadByte); }
  double Double() { return Value(&IBinInStream::ReadDouble); }

  // `count` raw bytes into `buffer`, which holds that many; on failure the buffer is left as it
  // was and false comes back.
  bool Bytes(void* buffer, std::uint32_t count) {
    if (Available() >= count) {
      if (count != 0) std::memcpy(buffer, mCursor, count);
      mCursor += count;
      return true;
    }
    Release();
    const bool read = Track(mIn.ReadBytes(buffer, count));
    Acquire();
    return read;
  }

  // A string record (a narrow string record in streams before version 9).
  KEP::String String() {
    bool ok = false;
    KEP::String text = mUtf16 ? KEP::StringRecordInPlace(mCursor, mEnd, ok) : KEP::String();
    if (!ok) ReadStringThroughStream(text);
    return text;
  }
  // The same as a text of `recent`, valid until the next text goes through it: read in place, a
  // short text shares an equal one read before (see KEP::RecentTexts).
  const KEP::String& String(KEP::RecentTexts& recent) {
    if (mUtf16) {
      if (const KEP::String* text = KEP::StringRecordInPlace(mCursor, mEnd, recent)) return *text;
    }
    KEP::String text;
    ReadStringThroughStream(text);
    return recent.Keep(std::move(text));
  }

  // True while every read succeeded.
  bool Ok() const { return mOk; }
  // Bytes left in place; 0 when the reader works through the interface.
  std::size_t Available() const { return static_cast<std::size_t>(mEnd - mCursor); }
  // Moves the stream's read position to the reader's; reading may go on afterwards.
  void Sync() { Release(); }

 private:
  template <class T>
  T Value(HRESULT (IBinInStream::*read)(T*)) {
    T value{};
    if (Available() >= sizeof value) {
      std::memcpy(&value, mCursor, sizeof value);
      mCursor += sizeof value;
      return value;
    }
    Release();
    Track((mIn.*read)(&value));
    Acquire();
    return value;
  }

  void ReadStringThroughStream(KEP::String& text) {
    Release();
    Track(mIn.ReadString(&text));
    Acquire();
  }

  bool Track(HRESULT hr) {
    if (FAILED(hr)) mOk = false;
    return SUCCEEDED(hr);
  }
  // Takes the stream's unread bytes to read in place; a stream that has none (a file, a stream in
  // error) is read through its interface from then on.
  void Acquire() {
    if (mImpl != nullptr && !mImpl->BeginInPlaceRead(&mCursor, &mEnd)) {
      mImpl = nullptr;
      mCursor = mEnd = nullptr;
    }
  }
  void Release() {
    if (mCursor == nullptr) return;
    mImpl->EndInPlaceRead(mCursor);
    mCursor = mEnd = nullptr;
  }

  IBinInStream& mIn;
  BinInStreamImpl* mImpl;
  const std::uint8_t* mCursor = nullptr;
  const std::uint8_t* mEnd = nullptr;
  bool mUtf16 = false;
  bool mOk = true;
};

// Writes fields to an output stream. Over a growable memory stream the values go straight into
// its buffer, which grows ahead of them; writes after a failure do nothing, as the stream's own
// do. Status() (or Sync()) hands the bytes to the stream before anyone else writes to it; the
// destructor does the same.
class FieldWriter {
 public:
  explicit FieldWriter(IBinOutStream& out) : mOut(out), mImpl(dynamic_cast<BinOutStreamImpl*>(&out)) {}
  ~FieldWriter() { Release(); }
  FieldWriter(const FieldWriter&) = delete;
  FieldWriter& operator=(const FieldWriter&) = delete;

  void Long(std::int32_t value) { Value(value, &IBinOutStream::WriteLong); }
  void Short(std::int16_t value) { Value(value, &IBinOutStream::WriteShort); }
  void Byte(std::int8_t value) { Value(value, &IBinOutStream::WriteByte); }
  void Double(double value) { Value(value, &IBinOutStream::WriteDouble); }

  void Bytes(const void* data, std::uint32_t count) {
    if (HasRoom(count)) {
      if (count != 0) std::memcpy(mCursor, data, count);
      mCursor += count;
      return;
    }
    mOut.WriteBytes(data, count);
  }

  // The UTF-16 string record of `text`.
  void String(const KEP::String& text) {
    const auto count = static_cast<std::uint32_t>(text.Count());
    const std::uint64_t units = std::uint64_t{count} * 2;
    if (HasRoom(8 + units)) {
      const std::uint32_t version = stream::kStringRecordVersion;
      std::memcpy(mCursor, &version, 4);
      std::memcpy(mCursor + 4, &count, 4);
      std::memcpy(mCursor + 8, text.Chars(), units);
      mCursor += 8 + units;
      return;
    }
    mOut.WriteString(text);
  }

  // Hands the bytes written to the stream and answers its status.
  HRESULT Status() {
    Release();
    return mOut.GetStatus();
  }
  void Sync() { Release(); }

 private:
  template <class T>
  void Value(T value, HRESULT (IBinOutStream::*write)(T)) {
    if (HasRoom(sizeof value)) {
      std::memcpy(mCursor, &value, sizeof value);
      mCursor += sizeof value;
      return;
    }
    (mOut.*write)(value);
  }

  bool HasRoom(std::uint64_t count) {
    return static_cast<std::uint64_t>(mEnd - mCursor) >= count || Grow(count);
  }
  // Room for `count` more bytes in place; false (and the interface from then on) when the stream
  // has none: not a growable memory stream, a frozen buffer, a size beyond the limit, an error.
  bool Grow(std::uint64_t count) {
    if (mImpl == nullptr) return false;
    Release();
    mCursor = mImpl->BeginInPlaceWrite(count, &mEnd);
    if (mCursor != nullptr) return true;
    mImpl = nullptr;
    mEnd = nullptr;
    return false;
  }
  void Release() {
    if (mCursor == nullptr) return;
    mImpl->EndInPlaceWrite(mCursor);
    mCursor = mEnd = nullptr;
  }

  IBinOutStream& mOut;
  BinOutStreamImpl* mImpl;
  std::uint8_t* mCursor = nullptr;
  std::uint8_t* mEnd = nullptr;
};

// Counts the bytes that a FieldWriter would write for the same calls, so that a buffer can be
// reserved ahead of a long run of fields.
class FieldCounter {
 public:
  void Long(std::int32_t) { mSize += 4; }
  void Short(std::int16_t) { mSize += 2; }
  void Byte(std::int8_t) { mSize += 1; }
  void Double(double) { mSize += 8; }
  void Bytes(const void*, std::uint32_t count) { mSize += count; }
  void String(const KEP::String& text) { mSize += 8 + std::uint64_t{static_cast<std::uint32_t>(text.Count())} * 2; }

  std::uint64_t Size() const { return mSize; }

 private:
  std::uint64_t mSize = 0;
};

}  // namespace KEPCore
