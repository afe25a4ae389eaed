// A growable set of bits in 32-bit words, with single-bit and range operations and a search
// cursor for the first, next and last bit of a given value.
#pragma once

#include <cstdint>
#include <vector>

namespace utl {

// Bit i lives in word i / 32 at bit position i % 32 (from the least significant bit). The word
// count is always a multiple of the growth chunk, and every bit beyond those ever written is zero.
// Reading past the words yields false; writing past them grows the array by whole chunks first.
// An array and its search cursor belong to one thread at a time.
class BitArray {
 public:
  // Returned by the searches when no bit has the value asked for.
  static constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;
  static constexpr std::uint32_t kDefaultChunk = 32;

  // Empty: no words, chunk 32.
  BitArray();
  // Room for `bitCount` bits, rounded up to whole chunks of `chunk` words, all zero. A chunk of 0
  // is reported as an assertion and taken as 1.
  explicit BitArray(std::uint32_t bitCount, std::uint32_t chunk = kDefaultChunk);
  // Same words and chunk; the cursor starts at bit 0.
  BitArray(const BitArray& other);
  // Same words; this array keeps its own chunk, and its cursor goes back to bit 0.
  BitArray& operator=(const BitArray& other);
  virtual ~BitArray();

  std::uint32_t WordCount() const { return static_cast<std::uint32_t>(mWords.size()); }
  // Bits held: word count x 32 (64-bit, since an array holding bit 4,294,967,295 has 2^32 bits).
  std::uint64_t BitCapacity() const { return std::uint64_t{WordCount()} * 32; }
  std::uint32_t Chunk() const { return mChunk; }
  const std::uint32_t* Words() const { return mWords.data(); }

  // False for a bit beyond the words; never grows the array.
  bool Test(std::uint32_t i) const;
  void Set(std::uint32_t i);
  void Clear(std::uint32_t i);
  void SetTo(std::uint32_t i, bool value);
  // Inverts bit i and returns its new value.
  bool Toggle(std::uint32_t i);

  // Whole-word operations over every word, spare bits beyond those asked for included.
  void ClearAll();
  void SetAll();
  void Invert();

  // Bits a to b inclusive. The array grows to hold b even when b < a; then no bit changes.
  void SetRange(std::uint32_t a, std::uint32_t b);
  void ClearRange(std::uint32_t a, std::uint32_t b);
  void ToggleRange(std::uint32_t a, std::uint32_t b);

  // Number of set bits; 0 at once when none is set. Leaves the cursor on the last set bit.
  std::uint32_t CountSet();

  // Searches over all words, spare bits included. Each returns the index found, or kNotFound;
  // the cursor is left on the bit found (past the end when none was found, so that FindNext then
  // finds nothing either).
  // Lowest bit equal to `value`, starting over from bit 0.
  std::uint32_t FindFirst(bool value);
  // Next bit equal to `value` after the cursor.
  std::uint32_t FindNext(bool value);
  // Highest bit equal to `value`.
  std::uint32_t FindLast(bool value);

 private:
  enum class RangeOp { Set, Clear, Toggle };
  void GrowToWords(std::uint64_t neededWords);
  void ApplyRange(std::uint32_t a, std::uint32_t b, RangeOp op);
  std::uint32_t ScanUp(bool value);
  std::uint32_t SearchEnd() const;
  void SetCursorPastEnd();

  std::vector<std::uint32_t> mWords;
  std::uint32_t mCursorWord = 0;
  std::uint32_t mCursorBit = 0;
  std::uint32_t mChunk = kDefaultChunk;
};

}  // namespace utl
