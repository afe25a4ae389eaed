// Bit arrays: sizing and growth, single-bit and range operations, and the search cursor.
#include "base/util/BitArray.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/TestSupport.h"

namespace {

using utl::BitArray;
// Searches return kNotFound when no bit matches; kOnes is a 32-bit word with every bit set.
constexpr std::uint32_t kNone = BitArray::kNotFound;
constexpr std::uint32_t kOnes = 0xFFFFFFFFu;

// Copies the raw 32-bit words, including the spare bits past the requested size, so whole contents
// can be compared in one EXPECT.
std::vector<std::uint32_t> WordsOf(const BitArray& bits) {
  return std::vector<std::uint32_t>(bits.Words(), bits.Words() + bits.WordCount());
}

// The word count is the bit count rounded up to whole 32-bit words, then up to a multiple of
// chunk. For example, 500 bits need 16 words, which rounds to 32 at chunk 32, and 100 bits with
// chunk 3 need 4 words, which rounds to 6. Zero bits give zero words, and a default array has no
// words and chunk 32.
TEST(BitArrayTest, ConstructionSizes) {
  struct Case {
    std::uint32_t bits, chunk, words;
  } cases[] = {
      {500, 32, 32}, {1024, 32, 32}, {1025, 32, 64}, {0, 32, 0}, {1, 32, 32},
      {32, 1, 1},    {33, 1, 2},     {100, 3, 6},    {96, 3, 3}, {97, 3, 6},
  };
  for (const auto& c : cases) {
    const BitArray bits(c.bits, c.chunk);
    EXPECT_EQ(bits.WordCount(), c.words) << c.bits << "/" << c.chunk;
    EXPECT_EQ(bits.BitCapacity(), std::uint64_t{c.words} * 32);
    EXPECT_EQ(bits.Chunk(), c.chunk);
    for (std::uint32_t w : WordsOf(bits)) EXPECT_EQ(w, 0u);
  }
  const BitArray empty;
  EXPECT_EQ(empty.WordCount(), 0u);
  EXPECT_EQ(empty.Chunk(), 32u);
}

// A chunk of 0 is reported once and replaced by 1, so 40 bits take 2 words. Setting bit 100
// touches word 3, so the array grows to 4 words.
TEST(BitArrayTest, ZeroChunkIsReportedAndTakenAsOne) {
  rw::test::AssertionCounter counter;
  BitArray bits(40, 0);
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_EQ(bits.Chunk(), 1u);
  EXPECT_EQ(bits.WordCount(), 2u);
  bits.Set(100);
  EXPECT_EQ(bits.WordCount(), 4u);
}

// Test past the end reads false and does not grow the array. Writes past the end grow by whole
// chunks: bit 5000 is in word 156, so 157 words are needed, rounded to 160 at chunk 32. Clear and
// Toggle grow the same way, and Toggle returns the bit's new value.
TEST(BitArrayTest, ReadsPastTheEndAreFalseAndWritesGrowByChunks) {
  BitArray bits(500, 32);
  EXPECT_FALSE(bits.Test(5000));
  EXPECT_EQ(bits.WordCount(), 32u);
  bits.Set(5000);
  EXPECT_EQ(bits.WordCount(), 160u);
  EXPECT_TRUE(bits.Test(5000));
  EXPECT_FALSE(bits.Test(4999));
  EXPECT_EQ(bits.Words()[5000 / 32], 1u << (5000 % 32));

  BitArray empty;
  EXPECT_FALSE(empty.Test(0));
  empty.Clear(0);  // clearing grows too
  EXPECT_EQ(empty.WordCount(), 32u);
  BitArray toggled;
  EXPECT_TRUE(toggled.Toggle(40));
  EXPECT_EQ(toggled.WordCount(), 32u);
}

// Bit i is bit i % 32 of word i / 32, counted from the least significant end, so bits 0 and 31
// give 0x80000001 in word 0. Toggle returns the value after the toggle.
TEST(BitArrayTest, SingleBitOperations) {
  BitArray bits(64, 1);
  bits.Set(0);
  bits.Set(31);
  bits.Set(32);
  bits.SetTo(63, true);
  EXPECT_EQ(WordsOf(bits), (std::vector<std::uint32_t>{0x80000001u, 0x80000001u}));
  bits.Clear(31);
  bits.SetTo(32, false);
  EXPECT_EQ(WordsOf(bits), (std::vector<std::uint32_t>{0x00000001u, 0x80000000u}));
  EXPECT_FALSE(bits.Toggle(0));
  EXPECT_TRUE(bits.Toggle(1));
  EXPECT_EQ(WordsOf(bits), (std::vector<std::uint32_t>{0x00000002u, 0x80000000u}));
  EXPECT_TRUE(bits.Test(1));
  EXPECT_TRUE(bits.Test(63));
  EXPECT_FALSE(bits.Test(62));
}

// SetAll and Invert act on whole words, including the 24 bits past the requested 40, so bit 63
// reads as set. After bit 5 is cleared and the array inverted, only bit 5 is left set.
TEST(BitArrayTest, WholeArrayOperationsCoverSpareBits) {
  BitArray bits(40, 1);  // 2 words, 24 spare bits
  bits.SetAll();
  EXPECT_EQ(WordsOf(bits), (std::vector<std::uint32_t>{kOnes, kOnes}));
  EXPECT_TRUE(bits.Test(63));
  bits.Clear(5);
  bits.Invert();
  EXPECT_EQ(WordsOf(bits), (std::vector<std::uint32_t>{1u << 5, 0}));
  bits.ClearAll();
  EXPECT_EQ(WordsOf(bits), (std::vector<std::uint32_t>{0, 0}));
}

// Ranges include both ends: [4, 7] gives 0xF0 and [28, 35] spans words 0 and 1. When b is below a
// no bit changes, whether both ends lie in one word or in several.
TEST(BitArrayTest, RangeOperations) {
  enum Op { Set, Clear, Toggle };
  struct Case {
    Op op;
    bool startAllOnes;
    std::uint32_t a, b;
    std::vector<std::uint32_t> words;  // four words
  } cases[] = {
      {Clear, true, 0, 31, {0, kOnes, kOnes, kOnes}},
      {Toggle, true, 0, 31, {0, kOnes, kOnes, kOnes}},
      {Set, false, 0, 31, {kOnes, 0, 0, 0}},
      {Set, false, 3, 3, {1u << 3, 0, 0, 0}},
      {Set, false, 4, 7, {0xF0u, 0, 0, 0}},
      {Set, false, 28, 35, {0xF0000000u, 0x0Fu, 0, 0}},
      {Set, false, 31, 32, {0x80000000u, 1u, 0, 0}},
      {Set, false, 16, 111, {0xFFFF0000u, kOnes, kOnes, 0x0000FFFFu}},
      {Set, false, 0, 127, {kOnes, kOnes, kOnes, kOnes}},
      {Clear, true, 16, 111, {0x0000FFFFu, 0, 0, 0xFFFF0000u}},
      {Clear, true, 32, 63, {kOnes, 0, kOnes, kOnes}},
      {Toggle, false, 30, 65, {0xC0000000u, kOnes, 0x3u, 0}},
      {Set, false, 7, 4, {0, 0, 0, 0}},     // b < a in one word
      {Set, false, 40, 10, {0, 0, 0, 0}},   // b < a across words
      {Clear, true, 40, 10, {kOnes, kOnes, kOnes, kOnes}},
      {Toggle, true, 100, 99, {kOnes, kOnes, kOnes, kOnes}},
  };
  for (const auto& c : cases) {
    BitArray bits(128, 1);
    if (c.startAllOnes) bits.SetAll();
    switch (c.op) {
      case Set: bits.SetRange(c.a, c.b); break;
      case Clear: bits.ClearRange(c.a, c.b); break;
      case Toggle: bits.ToggleRange(c.a, c.b); break;
    }
    EXPECT_EQ(WordsOf(bits), c.words) << "op " << c.op << " " << c.a << ".." << c.b;
  }
}

// Growth follows the second argument. [60, 70] reaches word 2, so 3 words at chunk 1. In the
// reversed call b is 100, which is in word 3, so 4 words. ClearRange up to 2000 needs 63 words,
// rounded to 64 at chunk 32.
TEST(BitArrayTest, RangeWritesGrowToHoldTheLastBit) {
  BitArray bits(32, 1);
  bits.SetRange(60, 70);
  EXPECT_EQ(bits.WordCount(), 3u);
  EXPECT_EQ(WordsOf(bits), (std::vector<std::uint32_t>{0, 0xF0000000u, 0x7Fu}));

  BitArray reversed(32, 1);
  reversed.SetRange(200, 100);  // no bit changes, but the array grows to hold b
  EXPECT_EQ(reversed.WordCount(), 4u);
  EXPECT_EQ(reversed.FindFirst(true), kNone);

  BitArray chunked(32, 32);
  chunked.ClearRange(0, 2000);
  EXPECT_EQ(chunked.WordCount(), 64u);
}

// Searches run over the whole word store, spare bits included. An array with no words finds
// nothing for either value, and CountSet is 0.
TEST(BitArrayTest, SearchesOnEmptyAndFullArrays) {
  BitArray zero(500, 32);
  EXPECT_EQ(zero.FindFirst(true), kNone);
  EXPECT_EQ(zero.FindNext(true), kNone);
  EXPECT_EQ(zero.FindLast(true), kNone);
  EXPECT_EQ(zero.CountSet(), 0u);
  EXPECT_EQ(zero.FindLast(false), 1023u);  // spare bits take part

  BitArray small(32, 1);
  EXPECT_EQ(small.FindFirst(false), 0u);
  small.SetAll();
  EXPECT_EQ(small.FindFirst(false), kNone);
  EXPECT_EQ(small.FindLast(false), kNone);
  EXPECT_EQ(small.FindFirst(true), 0u);
  EXPECT_EQ(small.CountSet(), 32u);

  BitArray none;
  EXPECT_EQ(none.FindFirst(true), kNone);
  EXPECT_EQ(none.FindFirst(false), kNone);
  EXPECT_EQ(none.FindLast(false), kNone);
  EXPECT_EQ(none.FindNext(false), kNone);
  EXPECT_EQ(none.CountSet(), 0u);
}

// FindFirst starts a cursor and FindNext continues from just past the last match, returning
// kNotFound past the last word and again on the next call. Searches for clear bits use the same
// cursor: after 0, 1 and 2 it skips the set bits 3 and 4.
TEST(BitArrayTest, SearchesWalkTheSetBits) {
  const std::vector<std::uint32_t> setBits = {3, 4, 31, 32, 100, 1023};
  BitArray bits(1024, 32);
  for (std::uint32_t i : setBits) bits.Set(i);

  std::vector<std::uint32_t> found;
  for (std::uint32_t i = bits.FindFirst(true); i != kNone; i = bits.FindNext(true)) {
    found.push_back(i);
  }
  EXPECT_EQ(found, setBits);
  EXPECT_EQ(bits.FindNext(true), kNone);  // stays at the end

  EXPECT_EQ(bits.FindLast(true), 1023u);
  EXPECT_EQ(bits.FindFirst(false), 0u);
  EXPECT_EQ(bits.FindNext(false), 1u);
  EXPECT_EQ(bits.FindNext(false), 2u);
  EXPECT_EQ(bits.FindNext(false), 5u);  // 3 and 4 are set
  EXPECT_EQ(bits.FindLast(false), 1022u);
  EXPECT_EQ(bits.CountSet(), setBits.size());
}

// Clear-bit searches must skip fully set words and still find bits at word edges; 63 and 64 are
// the last bit of word 1 and the first bit of word 2.
TEST(BitArrayTest, ClearBitSearchesOverMostlySetWords) {
  BitArray bits(256, 1);
  bits.SetAll();
  const std::vector<std::uint32_t> clearBits = {0, 63, 64, 200, 255};
  for (std::uint32_t i : clearBits) bits.Clear(i);
  std::vector<std::uint32_t> found;
  for (std::uint32_t i = bits.FindFirst(false); i != kNone; i = bits.FindNext(false)) {
    found.push_back(i);
  }
  EXPECT_EQ(found, clearBits);
  EXPECT_EQ(bits.FindLast(false), 255u);
  EXPECT_EQ(bits.CountSet(), 256u - clearBits.size());
}

// FindLast leaves the cursor at its result, so FindNext then looks only above 90 and finds
// nothing. FindFirst resets the cursor, after which the walk reaches the bit 127 that was set
// later.
TEST(BitArrayTest, FindNextFollowsTheCursorOfFindLast) {
  BitArray bits(128, 1);
  bits.Set(10);
  bits.Set(70);
  bits.Set(90);
  EXPECT_EQ(bits.FindLast(true), 90u);
  EXPECT_EQ(bits.FindNext(true), kNone);
  bits.Set(127);
  EXPECT_EQ(bits.FindFirst(true), 10u);
  EXPECT_EQ(bits.FindNext(true), 70u);
  EXPECT_EQ(bits.FindNext(true), 90u);
  EXPECT_EQ(bits.FindNext(true), 127u);
  EXPECT_EQ(bits.FindNext(true), kNone);
}

// A fixed linear congruential sequence picks 300 indexes below 1100, some past the 1024 bits
// allocated, so toggles also grow the array. A std::set tracks the expected set bits, and CountSet
// must agree after every toggle. The final SetRange leaves exactly bits 0 to 1099 set.
TEST(BitArrayTest, CountSetMatchesASlowCount) {
  BitArray bits(1000, 4);
  std::set<std::uint32_t> reference;
  std::uint32_t x = 12345;
  for (int n = 0; n < 300; ++n) {
    x = x * 1103515245u + 12345u;
    const std::uint32_t i = (x >> 8) % 1100;
    bits.Toggle(i);
    if (!reference.erase(i)) reference.insert(i);
    ASSERT_EQ(bits.CountSet(), reference.size());
  }
  bits.SetRange(0, 1099);
  EXPECT_EQ(bits.CountSet(), 1100u);
}

// The copy constructor takes the words and the chunk, but starts its own cursor at the beginning.
// Assignment takes only the words and keeps the target's chunk of 5, so bit 500, which needs 16
// words, grows the array to 20. The source stays at 4 words with bit 500 clear.
TEST(BitArrayTest, CopyAndAssignment) {
  BitArray source(100, 2);
  source.Set(5);
  source.Set(70);
  EXPECT_EQ(source.FindFirst(true), 5u);

  BitArray copy(source);
  EXPECT_EQ(WordsOf(copy), WordsOf(source));
  EXPECT_EQ(copy.Chunk(), 2u);
  EXPECT_EQ(copy.FindNext(true), 5u);  // the copy's cursor starts at bit 0, not at 5

  BitArray assigned(10, 5);
  assigned = source;
  EXPECT_EQ(WordsOf(assigned), WordsOf(source));
  EXPECT_EQ(assigned.Chunk(), 5u);  // keeps its own chunk
  assigned.Set(500);
  EXPECT_EQ(assigned.WordCount(), 20u);
  EXPECT_EQ(source.WordCount(), 4u);
  EXPECT_FALSE(source.Test(500));
}

}  // namespace
