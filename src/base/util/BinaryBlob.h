// Shared, copy-on-write blocks of bytes with conversion to and from hexadecimal text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// A plain, unshared byte buffer: the bytes in use and the capacity allocated for them. It is the
// body of a blob's shared representation.
class ByteArray {
 public:
  // Allocates `capacity` uninitialised bytes of which the first `size` count as used; a size above
  // the capacity is reported and cut to the capacity.
  ByteArray(std::uint64_t capacity, std::uint64_t size);
  ~ByteArray();
  ByteArray(const ByteArray&) = delete;
  ByteArray& operator=(const ByteArray&) = delete;

  std::uint64_t size() const { return mSize; }
  std::uint64_t capacity() const { return mCapacity; }
  std::uint8_t* data() { return mData; }
  const std::uint8_t* data() const { return mData; }
  std::uint8_t* end() { return mData + mSize; }
  const std::uint8_t* end() const { return mData + mSize; }

  // Removes the bytes from `sindex` up to, not including, `eindex`; the capacity stays. Bounds
  // outside sindex < size and eindex <= size (or sindex > eindex) are reported and nothing changes.
  void erase(std::uint32_t sindex, std::uint32_t eindex);

 private:
  std::uint64_t mSize;
  std::uint64_t mCapacity;
  std::uint8_t* mData;
};

// The result of the fixed-buffer hex decoder: one process-wide record, valid until the next call.
struct HexDecodeRecord {
  static constexpr std::uint32_t kMaxBytes = 65536;
  std::uint32_t size;
  std::uint8_t bytes[kMaxBytes];
};

// Handle of a shared block of bytes. Copies share the bytes; the first write through a handle
// whose bytes are shared gives that handle its own copy. The reference count is atomic, so handles
// sharing bytes may be copied and released on different threads; the bytes are not locked.
// A default-constructed handle is the empty blob (size 0, null data).
class BinaryBlob {
 public:
  BinaryBlob() = default;
  // A new blob of `capacity` uninitialised bytes of which the first `size` are in use.
  BinaryBlob(std::uint64_t capacity, std::uint64_t size);
  BinaryBlob(const BinaryBlob& other);
  BinaryBlob(BinaryBlob&& other) noexcept;
  BinaryBlob& operator=(const BinaryBlob& other);
  BinaryBlob& operator=(BinaryBlob&& other) noexcept;
  ~BinaryBlob();

  std::uint64_t size() const;
  bool empty() const { return size() == 0; }

  // Read access: never copies. A null handle gives null pointers.
  const std::uint8_t* constData() const;
  const std::uint8_t* constEnd() const;
  const std::uint8_t* data() const { return constData(); }
  const std::uint8_t* begin() const { return constData(); }
  const std::uint8_t* end() const { return constEnd(); }
  // The index is the caller's to check against size().
  const std::uint8_t& operator[](std::size_t i) const { return constData()[i]; }

  // Write access: makes the bytes unique to this handle first.
  std::uint8_t* data();
  std::uint8_t* begin() { return data(); }
  std::uint8_t* end();
  std::uint8_t& operator[](std::size_t i) { return data()[i]; }

  // Removes the bytes from `sindex` up to, not including, `eindex` (unique first). Requires
  // sindex < size() and eindex <= size(); a break is reported and the blob is left unchanged.
  void erase(std::uint32_t sindex, std::uint32_t eindex);

  // True when both handles share one representation (two null handles included), otherwise when
  // the sizes and the bytes are equal; a null and an empty blob are equal.
  friend bool operator==(const BinaryBlob& a, const BinaryBlob& b);
  friend bool operator!=(const BinaryBlob& a, const BinaryBlob& b) { return !(a == b); }

  // Two lower-case hexadecimal digits per byte, high nibble first; empty text for an empty blob.
  static std::string ToHex(const BinaryBlob& blob);
  // One byte per pair of digits, first digit the high nibble; digits of either case. The digits
  // are not checked (text from outside is checked with IsHexText first): another character
  // decodes as 0. An odd length is reported and gives an empty blob; null text an empty blob.
  static BinaryBlob FromHex(const char* text);

  // Runs the blob self-test (reporting each failed step as an assertion); true when all passed.
  static bool SelfTest();
  // Whether the self-test ran when the library was loaded, and whether it passed.
  static bool LoadTimeSelfTestRan();
  static bool LoadTimeSelfTestPassed();

  // Number of handles sharing this handle's bytes (0 for a null handle); for tests and checks.
  std::int32_t ShareCount() const;

 private:
  struct Rep;
  void Release();
  void MakeUnique();

  Rep* mRep = nullptr;
};

// True when the text has even length and every character is 0-9, A-F or a-f; the empty text is
// valid, null text is not.
bool IsHexText(const char* text);

// Decodes hex text like BinaryBlob::FromHex into the one process-wide HexDecodeRecord and returns
// it. Returns null for null text, for a text longer than 131,072 characters (65,536 bytes) and
// for an odd length (the latter is also reported as an assertion). Not reentrant: the record is
// shared by every caller and holds the result until the next call.
HexDecodeRecord* DecodeHexToRecord(const char* text);

// Writes each byte of [first, last) as two lower-case hexadecimal digits with nothing between;
// the stream's formatting state is restored afterwards.
std::ostream& WriteHex(std::ostream& out, const std::uint8_t* first, const std::uint8_t* last);
// Writes the bytes of a hex decode record the same way.
std::ostream& WriteHex(std::ostream& out, const HexDecodeRecord& record);

// Runs a self-test from a static initialiser while the library is loaded and keeps its outcome.
// Before the initialiser has run (zero-initialised storage) it reads as not run and not passed.
class LoadTimeSelfTest {
 public:
  explicit LoadTimeSelfTest(bool (*test)()) : mPassed(test()), mRan(true) {}
  bool Ran() const { return mRan; }
  bool Passed() const { return mPassed; }

 private:
  bool mPassed;
  bool mRan;
};

// A blob of `n` bytes from a standard default-seeded MT19937 generator: byte i is the top 8 bits of
// the (i+1)-th output, so every call gives the same bytes. Test data only: never use it for keys,
// initial chaining values, nonces, salts or anything else that must be unpredictable.
BinaryBlob MakeRandomBlob(std::size_t n);
