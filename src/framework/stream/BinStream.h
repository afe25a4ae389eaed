// What input and output streams share: the carrier, the error flags and the typed primitive
// reads and writes over the carrier.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

#include "framework/stream/ByteCarrier.h"
#include "platform/Com.h"

namespace KEPCore {

static_assert(std::endian::native == std::endian::little,
              "stream values are copied as their in-memory little-endian images");

class BinStream {
 public:
  // Error flag values.
  static constexpr std::uint32_t kIoError = 2;      // short read or write, end of data, failed seek
  static constexpr std::uint32_t kFormatError = 4;  // no carrier, or a format error

  BinStream(const BinStream&) = delete;
  BinStream& operator=(const BinStream&) = delete;

  std::uint32_t ErrorFlags() const { return mFlags; }
  HRESULT Status() const { return mFlags == 0 ? S_OK : E_FAIL; }
  ByteCarrier* Carrier() const { return mCarrier.get(); }

 protected:
  // Takes over the carrier; a null carrier sets the format flag.
  explicit BinStream(std::unique_ptr<ByteCarrier> carrier);
  ~BinStream() = default;

  void SetFlag(std::uint32_t flag) { mFlags |= flag; }
  void ClearFlags() { mFlags = 0; }

  // Reads: `count` bytes or nothing (a short read sets kIoError); nothing at all once a flag is
  // set. The read helpers answer 0 after an error.
  bool GetBytes(void* buffer, std::uint64_t count);
  std::uint16_t GetU16();
  std::uint32_t GetU32();
  std::uint64_t GetU64();
  // Bytes left behind the read position.
  std::uint64_t Remaining() const;
  std::uint64_t GetPosition() const { return mCarrier ? mCarrier->TellGet() : 0; }
  bool SeekGetTo(std::uint64_t offset);

  // Writes: nothing once a flag is set; a short write sets kIoError.
  bool PutBytes(const void* data, std::uint64_t count);
  bool PutU16(std::uint16_t value) { return PutBytes(&value, sizeof value); }
  bool PutU32(std::uint32_t value) { return PutBytes(&value, sizeof value); }
  bool PutU64(std::uint64_t value) { return PutBytes(&value, sizeof value); }
  std::uint64_t PutPosition() const { return mCarrier ? mCarrier->TellPut() : 0; }
  bool SeekPutTo(std::uint64_t offset);
  // Syncs the carrier; a failure sets kFormatError. A stream in error discards instead.
  void SyncCarrier();

 private:
  std::unique_ptr<ByteCarrier> mCarrier;
  std::uint32_t mFlags = 0;
};

}  // namespace KEPCore
