// Shared, copy-on-write blocks of bytes with conversion to and from hexadecimal text.
#include "base/util/BinaryBlob.h"

#include <cstring>
#include <ostream>
#include <random>

#include "platform/Assert.h"

namespace {

// Both erase forms share the bounds check and the move; returns the new size.
std::uint64_t EraseBytes(std::uint8_t* data, std::uint64_t size, std::uint32_t sindex,
                         std::uint32_t eindex) {
  if (!RW_ASSERT_MSG(sindex < size, "sindex < mSize")) return size;
  if (!RW_ASSERT_MSG(eindex <= size, "eindex <= mSize")) return size;
  // Not among the stated preconditions, but a reversed range would move bytes from before the
  // start and underflow the size.
  if (!RW_ASSERT(sindex <= eindex)) return size;
  if (eindex == size) return sindex;
  std::memmove(data + sindex, data + eindex, size - eindex);
  return size - (eindex - sindex);
}

// "0"-"9", "A"-"F" and "a"-"f"; any other character decodes as 0.
std::uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return 0;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void DecodeHexPairs(const char* text, std::size_t byteCount, std::uint8_t* out) {
  for (std::size_t i = 0; i < byteCount; ++i) {
    out[i] = static_cast<std::uint8_t>((HexDigitValue(text[2 * i]) << 4) |
                                       HexDigitValue(text[2 * i + 1]));
  }
}

constexpr char kLowerDigits[] = "0123456789abcdef";

HexDecodeRecord gHexDecodeRecord;

}  // namespace

// ---- ByteArray ----

ByteArray::ByteArray(std::uint64_t capacity, std::uint64_t size)
    : mSize(size), mCapacity(capacity), mData(new std::uint8_t[capacity]) {
  if (!RW_ASSERT(size <= capacity)) mSize = capacity;
}

ByteArray::~ByteArray() { delete[] mData; }

void ByteArray::erase(std::uint32_t sindex, std::uint32_t eindex) {
  mSize = EraseBytes(mData, mSize, sindex, eindex);
}

// ---- BinaryBlob ----

// The shared representation: the bytes followed by the count of handles that share them. It is
// created with count 0; the first handle raises it to 1.
struct BinaryBlob::Rep {
  Rep(std::uint64_t capacity, std::uint64_t size) : bytes(capacity, size) {}
  ByteArray bytes;
  std::atomic<std::int32_t> count{0};
};

BinaryBlob::BinaryBlob(std::uint64_t capacity, std::uint64_t size)
    : mRep(new Rep(capacity, size)) {
  mRep->count.fetch_add(1, std::memory_order_relaxed);
}

BinaryBlob::BinaryBlob(const BinaryBlob& other) : mRep(other.mRep) {
  if (mRep) mRep->count.fetch_add(1, std::memory_order_relaxed);
}

BinaryBlob::BinaryBlob(BinaryBlob&& other) noexcept : mRep(other.mRep) { other.mRep = nullptr; }

BinaryBlob& BinaryBlob::operator=(const BinaryBlob& other) {
  Rep* incoming = other.mRep;  // read first: Release() clears it when other is this handle
  if (incoming) incoming->count.fetch_add(1, std::memory_order_relaxed);
  Release();
  mRep = incoming;
  return *this;
}

BinaryBlob& BinaryBlob::operator=(BinaryBlob&& other) noexcept {
  if (this != &other) {
    Release();
    mRep = other.mRep;
    other.mRep = nullptr;
  }
  return *this;
}

BinaryBlob::~BinaryBlob() { Release(); }

void BinaryBlob::Release() {
  if (mRep && mRep->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete mRep;
  mRep = nullptr;
}

void BinaryBlob::MakeUnique() {
  if (!mRep || mRep->count.load(std::memory_order_acquire) == 1) return;
  Rep* copy = new Rep(mRep->bytes.capacity(), mRep->bytes.size());
  std::memcpy(copy->bytes.data(), mRep->bytes.data(), mRep->bytes.size());
  copy->count.store(1, std::memory_order_relaxed);
  Release();
  mRep = copy;
}

std::uint64_t BinaryBlob::size() const { return mRep ? mRep->bytes.size() : 0; }

const std::uint8_t* BinaryBlob::constData() const {
  return mRep ? mRep->bytes.data() : nullptr;
}

const std::uint8_t* BinaryBlob::constEnd() const { return mRep ? mRep->bytes.end() : nullptr; }

std::uint8_t* BinaryBlob::data() {
  MakeUnique();
  return mRep ? mRep->bytes.data() : nullptr;
}

std::uint8_t* BinaryBlob::end() {
  MakeUnique();
  return mRep ? mRep->bytes.end() : nullptr;
}

void BinaryBlob::erase(std::uint32_t sindex, std::uint32_t eindex) {
  // Check the bounds before copying so that a refused erase leaves the sharing as it was.
  const std::uint64_t n = size();
  if (!RW_ASSERT_MSG(sindex < n, "sindex < mSize")) return;
  if (!RW_ASSERT_MSG(eindex <= n, "eindex <= mSize")) return;
  MakeUnique();
  mRep->bytes.erase(sindex, eindex);
}

std::int32_t BinaryBlob::ShareCount() const {
  return mRep ? mRep->count.load(std::memory_order_relaxed) : 0;
}

bool operator==(const BinaryBlob& a, const BinaryBlob& b) {
  if (a.mRep == b.mRep) return true;
  const std::uint64_t n = a.size();
  if (n != b.size()) return false;
  return n == 0 || std::memcmp(a.constData(), b.constData(), n) == 0;
}

std::string BinaryBlob::ToHex(const BinaryBlob& blob) {
  const std::uint64_t n = blob.size();
  std::string text(2 * n, '0');
  const std::uint8_t* bytes = blob.constData();
  for (std::uint64_t i = 0; i < n; ++i) {
    text[2 * i] = kLowerDigits[bytes[i] >> 4];
    text[2 * i + 1] = kLowerDigits[bytes[i] & 0x0F];
  }
  return text;
}

BinaryBlob BinaryBlob::FromHex(const char* text) {
  if (!text) return BinaryBlob();
  const std::size_t textLen = std::strlen(text);
  if (!RW_ASSERT_MSG(textLen % 2 == 0, "textLen % 2 == 0")) return BinaryBlob();
  const std::size_t n = textLen / 2;
  BinaryBlob blob(n, n);
  DecodeHexPairs(text, n, blob.mRep->bytes.data());
  return blob;
}

bool IsHexText(const char* text) {
  if (!text) return false;
  std::size_t len = 0;
  for (; text[len] != '\0'; ++len) {
    if (!IsHexDigit(text[len])) return false;
  }
  return len % 2 == 0;
}

HexDecodeRecord* DecodeHexToRecord(const char* text) {
  if (!text) return nullptr;
  constexpr std::size_t kMaxText = 2 * std::size_t{HexDecodeRecord::kMaxBytes};
  // Look no further than one character past the limit: a longer text is refused anyway.
  const std::size_t textlen = strnlen(text, kMaxText + 1);
  if (textlen > kMaxText) return nullptr;
  if (!RW_ASSERT_MSG((textlen & 1) == 0, "(textlen & 1) == 0")) return nullptr;
  gHexDecodeRecord.size = static_cast<std::uint32_t>(textlen / 2);
  DecodeHexPairs(text, textlen / 2, gHexDecodeRecord.bytes);
  return &gHexDecodeRecord;
}

std::ostream& WriteHex(std::ostream& out, const std::uint8_t* first, const std::uint8_t* last) {
  // Two digits per byte written directly: the same text as fill "0", width 2 and hex base, without
  // leaving those settings on the caller's stream.
  for (; first != last; ++first) {
    const char pair[2] = {kLowerDigits[*first >> 4], kLowerDigits[*first & 0x0F]};
    out.write(pair, 2);
  }
  return out;
}

std::ostream& WriteHex(std::ostream& out, const HexDecodeRecord& record) {
  const std::uint32_t n = record.size <= HexDecodeRecord::kMaxBytes ? record.size : 0;
  return WriteHex(out, record.bytes, record.bytes + n);
}

BinaryBlob MakeRandomBlob(std::size_t n) {
  std::mt19937 generator;  // default seed: the same bytes on every call
  BinaryBlob blob(n, n);
  std::uint8_t* bytes = blob.data();
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(generator() >> 24);
  return blob;
}

// ---- load-time self-test ----

bool BinaryBlob::SelfTest() {
  bool ok = true;
  const BinaryBlob test1 = FromHex("01FF");
  ok &= RW_ASSERT_MSG(test1.size() == 2, "test1.size() == 2");
  if (test1.size() == 2) {
    const std::uint8_t* it = test1.begin();
    ok &= RW_ASSERT_MSG(*it == 0x01, "*it == 0x01");
    ++it;
    ok &= RW_ASSERT_MSG(*it == 0xFF, "*it == 0xFF");
    ++it;
    ok &= RW_ASSERT_MSG(it == test1.end(), "it == test1.end()");
  }

  BinaryBlob test2 = FromHex("0102030405060708090A");
  ok &= RW_ASSERT_MSG(test2.size() == 10, "test2.size() == 10");
  if (test2.size() == 10) {
    test2.erase(0, 3);
    ok &= RW_ASSERT_MSG(test2.size() == 7, "test2.size() == 7");
    ok &= RW_ASSERT_MSG(test2.size() > 0 && test2[0] == 4, "test2[0] == 4");
  }
  return ok;
}

// Runs the self-test while the library is loaded.
const LoadTimeSelfTest gBlobSelfTestAtLoad(&BinaryBlob::SelfTest);

bool BinaryBlob::LoadTimeSelfTestRan() { return gBlobSelfTestAtLoad.Ran(); }
bool BinaryBlob::LoadTimeSelfTestPassed() { return gBlobSelfTestAtLoad.Passed(); }
