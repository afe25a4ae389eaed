// Primitive reads and writes shared by input and output streams.
#include "framework/stream/BinStream.h"

namespace KEPCore {

BinStream::BinStream(std::unique_ptr<ByteCarrier> carrier) : mCarrier(std::move(carrier)) {
  if (!mCarrier) mFlags = kFormatError;
}

bool BinStream::GetBytes(void* buffer, std::uint64_t count) {
  if (mFlags != 0) return false;
  if (count == 0) return true;
  // Nothing is copied unless the whole value is there, so a short read leaves the buffer as it was.
  if (count > Remaining()) {
    mFlags |= kIoError;
    return false;
  }
  if (mCarrier->Get(buffer, count) != count) {
    mFlags |= kIoError;
    return false;
  }
  return true;
}

std::uint16_t BinStream::GetU16() {
  std::uint16_t value = 0;
  return GetBytes(&value, sizeof value) ? value : 0;
}

std::uint32_t BinStream::GetU32() {
  std::uint32_t value = 0;
  return GetBytes(&value, sizeof value) ? value : 0;
}

std::uint64_t BinStream::GetU64() {
  std::uint64_t value = 0;
  return GetBytes(&value, sizeof value) ? value : 0;
}

std::uint64_t BinStream::Remaining() const {
  if (!mCarrier) return 0;
  const std::uint64_t size = mCarrier->Size();
  const std::uint64_t position = mCarrier->TellGet();
  return position < size ? size - position : 0;
}

bool BinStream::SeekGetTo(std::uint64_t offset) {
  if (mFlags != 0) return false;
  if (!mCarrier->SeekGet(offset)) {
    mFlags |= kIoError;
    return false;
  }
  return true;
}

bool BinStream::PutBytes(const void* data, std::uint64_t count) {
  if (mFlags != 0) return false;
  if (count == 0) return true;
  if (mCarrier->Put(data, count) != count) {
    mFlags |= kIoError;
    return false;
  }
  return true;
}

bool BinStream::SeekPutTo(std::uint64_t offset) {
  if (mFlags != 0) return false;
  if (!mCarrier->SeekPut(offset)) {
    mFlags |= kIoError;
    return false;
  }
  return true;
}

void BinStream::SyncCarrier() {
  if (!mCarrier) return;
  // The bytes of a failed stream are not handed on: a file keeps what it held before.
  if (mFlags != 0) {
    mCarrier->Discard();
    return;
  }
  if (!mCarrier->Sync()) mFlags |= kFormatError;
}

}  // namespace KEPCore
