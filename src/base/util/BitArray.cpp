// A growable set of bits with range operations and searches.
#include "base/util/BitArray.h"

#include <bit>

#include "platform/Assert.h"

namespace utl {

namespace {

// Ones from position `from` upward.
std::uint32_t LowMask(std::uint32_t from) { return ~std::uint32_t{0} << from; }

// Ones from position 0 up to `to` inclusive.
std::uint32_t HighMask(std::uint32_t to) {
  // Bit 31 needs its own case because shifting a 32-bit one by 32 is undefined; otherwise, for
  // example, to = 3 gives (1 << 4) - 1 = 0xF.
  return to == 31 ? ~std::uint32_t{0} : (std::uint32_t{1} << (to + 1)) - 1;
}

// Words beyond this hold no bit that a 32-bit index can name (a large chunk may round the word
// count past it); the searches stop there.
constexpr std::uint32_t kAddressableWords = std::uint32_t{1} << 27;

// The word with the bits equal to `value` set, so that every search looks for ones.
std::uint32_t Matches(std::uint32_t word, bool value) { return value ? word : ~word; }

}  // namespace

BitArray::BitArray() = default;

BitArray::BitArray(std::uint32_t bitCount, std::uint32_t chunk) : mChunk(chunk) {
  if (!RW_ASSERT(chunk >= 1)) mChunk = 1;
  // The sum is done in 64 bits so that a bitCount near 2^32 cannot wrap when 31 is added. For
  // example, 100 bits need 4 words, which round up to one chunk, giving 32 words with the default
  // chunk.
  const std::uint64_t words = (std::uint64_t{bitCount} + 31) / 32;
  const std::uint64_t chunks = (words + mChunk - 1) / mChunk;
  mWords.assign(chunks * mChunk, 0);
}

BitArray::BitArray(const BitArray& other) : mWords(other.mWords), mChunk(other.mChunk) {}

BitArray& BitArray::operator=(const BitArray& other) {
  mWords = other.mWords;
  // The cursor is reset because it may point past the newly copied words.
  mCursorWord = 0;
  mCursorBit = 0;
  return *this;
}

BitArray::~BitArray() = default;

void BitArray::GrowToWords(std::uint64_t neededWords) {
  if (mWords.size() >= neededWords) return;
  // The size is rounded up to a whole number of chunks. For example, 33 words needed with chunk 32
  // give 64 words.
  const std::uint64_t rounded = (neededWords + mChunk - 1) / mChunk * mChunk;
  mWords.resize(rounded, 0);
}

bool BitArray::Test(std::uint32_t i) const {
  const std::uint32_t word = i / 32;
  return word < mWords.size() && (mWords[word] >> (i % 32)) & 1;
}

void BitArray::Set(std::uint32_t i) {
  // The array grows before the write, so an index beyond the current words allocates first.
  GrowToWords(i / 32 + 1);
  mWords[i / 32] |= std::uint32_t{1} << (i % 32);
}

void BitArray::Clear(std::uint32_t i) {
  GrowToWords(i / 32 + 1);
  mWords[i / 32] &= ~(std::uint32_t{1} << (i % 32));
}

void BitArray::SetTo(std::uint32_t i, bool value) {
  if (value) {
    Set(i);
  } else {
    Clear(i);
  }
}

bool BitArray::Toggle(std::uint32_t i) {
  GrowToWords(i / 32 + 1);
  mWords[i / 32] ^= std::uint32_t{1} << (i % 32);
  return Test(i);
}

void BitArray::ClearAll() {
  for (std::uint32_t& word : mWords) word = 0;
}

void BitArray::SetAll() {
  for (std::uint32_t& word : mWords) word = ~std::uint32_t{0};
}

void BitArray::Invert() {
  for (std::uint32_t& word : mWords) word = ~word;
}

void BitArray::ApplyRange(std::uint32_t a, std::uint32_t b, RangeOp op) {
  // The array grows before the reversed-range check, so a reversed range still grows the array, as
  // the header states.
  GrowToWords(b / 32 + 1);
  const std::uint32_t first = a / 32;
  const std::uint32_t last = b / 32;
  // A range reversed across words does nothing. For example, a = 40 and b = 10 give first = 1 and
  // last = 0.
  if (last < first) return;

  auto apply = [op](std::uint32_t& word, std::uint32_t mask) {
    switch (op) {
      case RangeOp::Set: word |= mask; break;
      case RangeOp::Clear: word &= ~mask; break;
      case RangeOp::Toggle: word ^= mask; break;
    }
  };
  const std::uint32_t low = LowMask(a % 32);
  const std::uint32_t high = HighMask(b % 32);
  if (first == last) {
    // For example, a = 5 and b = 3 give low with bits 5 and up set and high with bits 0 to 3 set,
    // so the mask is 0.
    apply(mWords[first], low & high);  // empty when b < a inside one word
    return;
  }
  apply(mWords[first], low);
  for (std::uint32_t w = first + 1; w < last; ++w) apply(mWords[w], ~std::uint32_t{0});
  apply(mWords[last], high);
}

void BitArray::SetRange(std::uint32_t a, std::uint32_t b) { ApplyRange(a, b, RangeOp::Set); }

void BitArray::ClearRange(std::uint32_t a, std::uint32_t b) { ApplyRange(a, b, RangeOp::Clear); }

void BitArray::ToggleRange(std::uint32_t a, std::uint32_t b) {
  ApplyRange(a, b, RangeOp::Toggle);
}

std::uint32_t BitArray::CountSet() {
  // The first and last set bits bound the count, so only the words between them are counted. The
  // FindLast call is what leaves the cursor on the last set bit.
  const std::uint32_t first = FindFirst(true);
  if (first == kNotFound) return 0;
  const std::uint32_t last = FindLast(true);
  const std::uint32_t firstWord = first / 32;
  const std::uint32_t lastWord = last / 32;
  if (firstWord == lastWord) {
    return std::popcount(mWords[firstWord] & LowMask(first % 32) & HighMask(last % 32));
  }
  std::uint32_t count = std::popcount(mWords[firstWord] & LowMask(first % 32));
  for (std::uint32_t w = firstWord + 1; w < lastWord; ++w) count += std::popcount(mWords[w]);
  return count + std::popcount(mWords[lastWord] & HighMask(last % 32));
}

std::uint32_t BitArray::SearchEnd() const {
  // WordCount never exceeds 2^27 words here, so w * 32 + bit always fits in 32 bits.
  return WordCount() < kAddressableWords ? WordCount() : kAddressableWords;
}

void BitArray::SetCursorPastEnd() {
  mCursorWord = SearchEnd();
  mCursorBit = 0;
}

// Scans upward from the cursor (inclusive), skipping whole words that cannot hold the value.
std::uint32_t BitArray::ScanUp(bool value) {
  const std::uint32_t end = SearchEnd();
  for (std::uint32_t w = mCursorWord; w < end; ++w) {
    std::uint32_t candidates = Matches(mWords[w], value);
    // Only the cursor's own word has its bits below the cursor masked off; later words are
    // searched whole.
    if (w == mCursorWord) candidates &= LowMask(mCursorBit);
    if (candidates == 0) continue;
    mCursorWord = w;
    mCursorBit = static_cast<std::uint32_t>(std::countr_zero(candidates));
    // The index fits in 32 bits because w < 2^27.
    return w * 32 + mCursorBit;
  }
  SetCursorPastEnd();
  return kNotFound;
}

std::uint32_t BitArray::FindFirst(bool value) {
  mCursorWord = 0;
  mCursorBit = 0;
  return ScanUp(value);
}

std::uint32_t BitArray::FindNext(bool value) {
  // When the cursor is past the end, it stays there, so repeated calls keep returning kNotFound.
  if (mCursorWord >= SearchEnd()) return kNotFound;
  // The cursor moves one bit past its position, wrapping to bit 0 of the next word after bit 31.
  if (mCursorBit == 31) {
    ++mCursorWord;
    mCursorBit = 0;
  } else {
    ++mCursorBit;
  }
  return ScanUp(value);
}

std::uint32_t BitArray::FindLast(bool value) {
  // Testing w-- > 0 counts down from end - 1 to 0 without the unsigned index wrapping below zero.
  for (std::uint32_t w = SearchEnd(); w-- > 0;) {
    const std::uint32_t candidates = Matches(mWords[w], value);
    if (candidates == 0) continue;
    mCursorWord = w;
    // The highest matching bit is 31 minus the count of leading zeros. For example, 0x80 has 24
    // leading zeros, which gives bit 7.
    mCursorBit = 31 - static_cast<std::uint32_t>(std::countl_zero(candidates));
    return w * 32 + mCursorBit;
  }
  SetCursorPastEnd();
  return kNotFound;
}

}  // namespace utl
