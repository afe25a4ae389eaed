// Shared copy-on-write blobs, hexadecimal text in both directions and the fixed-buffer decoder.
#include "base/util/BinaryBlob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Takes a const reference, so begin() and end() here are the read-only forms.
// CopiesShareUntilOneIsWritten shows that read-only access leaves shared copies together, so
// comparing through Bytes does not change share counts.
std::vector<std::uint8_t> Bytes(const BinaryBlob& blob) {
  return std::vector<std::uint8_t>(blob.begin(), blob.end());
}

// Builds a blob whose capacity equals its size and fills it through data(). The memcpy is skipped
// for an empty vector because a zero-size blob's data() may be null, as it is for the default
// handle in NullHandleIsEmpty.
BinaryBlob BlobOf(const std::vector<std::uint8_t>& bytes) {
  BinaryBlob blob(bytes.size(), bytes.size());
  if (!bytes.empty()) std::memcpy(blob.data(), bytes.data(), bytes.size());
  return blob;
}

// Both the check made at load time and a fresh SelfTest call must succeed. The AssertionCounter is
// created before the call, so it counts any assertion reports SelfTest raises, and zero is
// required.
TEST(BinaryBlobTest, LoadTimeSelfTestRanAndPassed) {
  EXPECT_TRUE(BinaryBlob::LoadTimeSelfTestRan());
  EXPECT_TRUE(BinaryBlob::LoadTimeSelfTestPassed());
  rw::test::AssertionCounter counter;
  EXPECT_TRUE(BinaryBlob::SelfTest());
  EXPECT_EQ(counter.Failures(), 0u);
}

// A default handle has no representation, so its share count is 0 rather than 1. That is how a
// null handle differs from an allocated blob of size zero, although Equality shows the two still
// compare equal.
TEST(BinaryBlobTest, NullHandleIsEmpty) {
  BinaryBlob blob;
  EXPECT_EQ(blob.size(), 0u);
  EXPECT_EQ(blob.constData(), nullptr);
  EXPECT_EQ(blob.data(), nullptr);  // writable access on a null handle allocates nothing
  EXPECT_EQ(blob.ShareCount(), 0);
}

TEST(BinaryBlobTest, CopiesShareUntilOneIsWritten) {
  BinaryBlob a = BlobOf({1, 2, 3, 4});
  BinaryBlob b = a;
  // Copy construction only adds a reference: both handles report 2 shares and the same data
  // pointer, and no bytes are duplicated until a writable access.
  EXPECT_EQ(a.ShareCount(), 2);
  EXPECT_EQ(a.constData(), b.constData());

  const BinaryBlob& constB = b;
  EXPECT_EQ(constB[0], 1);  // const access does not separate them
  EXPECT_EQ(a.ShareCount(), 2);

  b[0] = 9;  // writable element access gives b its own copy
  EXPECT_EQ(a.ShareCount(), 1);
  EXPECT_EQ(b.ShareCount(), 1);
  EXPECT_NE(a.constData(), b.constData());
  EXPECT_EQ(Bytes(a), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(b), (std::vector<std::uint8_t>{9, 2, 3, 4}));

  std::uint8_t* before = b.data();  // already unique: no further copy
  EXPECT_EQ(b.data(), before);
}

// Erasing from b must copy first so a keeps all four bytes. In the second half, writable end()
// returns a pointer and [-1] reaches index 3, so the separation has to happen when end() is
// called, before the byte is written.
TEST(BinaryBlobTest, CopyKeepsCapacityAndEraseSeparatesShares) {
  BinaryBlob a(16, 4);
  std::memcpy(a.data(), "\x01\x02\x03\x04", 4);
  BinaryBlob b = a;
  b.erase(0, 1);
  EXPECT_EQ(Bytes(a), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(b), (std::vector<std::uint8_t>{2, 3, 4}));

  BinaryBlob c = a;
  c.end()[-1] = 7;  // writable end separates too
  EXPECT_EQ(a[3], 4);
  EXPECT_EQ(c[3], 7);
}

// The moved-from b reports 0 shares, like a null handle, while c holds the second share until the
// inner scope ends; a is then back to a single share.
TEST(BinaryBlobTest, AssignmentAndMoveKeepCountsRight) {
  BinaryBlob a = BlobOf({5, 6});
  {
    BinaryBlob b;
    b = a;
    EXPECT_EQ(a.ShareCount(), 2);
    b = b;  // self-assignment keeps the share
    EXPECT_EQ(a.ShareCount(), 2);
    BinaryBlob c = std::move(b);
    EXPECT_EQ(a.ShareCount(), 2);
    EXPECT_EQ(b.ShareCount(), 0);
  }
  EXPECT_EQ(a.ShareCount(), 1);
}

// Four threads each make and drop 2000 pairs of copies of one const blob and write into every
// seventh second copy. After the join the share count must be back to 1, so every increment and
// decrement from all threads has to balance. The bytes must still equal a fresh
// MakeRandomBlob(64), which is possible because that generator is default-seeded.
TEST(BinaryBlobTest, SharedCopiesOnSeveralThreads) {
  const BinaryBlob original = MakeRandomBlob(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&original] {
      for (int i = 0; i < 2000; ++i) {
        BinaryBlob copy = original;
        BinaryBlob second = copy;
        if (i % 7 == 0) second[0] ^= 0xFF;  // private copy, original untouched
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(original.ShareCount(), 1);
  EXPECT_EQ(original, MakeRandomBlob(64));
}

// A null handle equals an allocated blob with capacity 8 and size 0, so equality goes by size and
// bytes, not by whether storage exists. abc against null differs by size alone.
TEST(BinaryBlobTest, Equality) {
  const BinaryBlob null;
  const BinaryBlob emptyRep(8, 0);
  const BinaryBlob abc = BlobOf({1, 2, 3});
  struct Case {
    BinaryBlob a, b;
    bool equal;
  } cases[] = {
      {null, BinaryBlob(), true},
      {null, emptyRep, true},
      {abc, abc, true},
      {abc, BlobOf({1, 2, 3}), true},
      {abc, BlobOf({1, 2, 4}), false},
      {abc, BlobOf({1, 2}), false},
      {abc, null, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << BinaryBlob::ToHex(c.a) << " vs " << BinaryBlob::ToHex(c.b);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

// Parsing accepts upper, lower and mixed case. ToHex always writes two lower-case digits per byte,
// keeping the leading zero, so 0x0A prints as 0a. Each case checks the parsed bytes, a
// parse-then-print round trip and a print of bytes built directly.
TEST(BinaryBlobTest, HexTextBothWays) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
    const char* lower;  // ToHex of the bytes
  } cases[] = {
      {"", {}, ""},
      {"000aff", {0x00, 0x0A, 0xFF}, "000aff"},
      {"000AFF", {0x00, 0x0A, 0xFF}, "000aff"},
      {"01FF", {0x01, 0xFF}, "01ff"},
      {"aBcDeF09", {0xAB, 0xCD, 0xEF, 0x09}, "abcdef09"},
      {"7f80", {0x7F, 0x80}, "7f80"},
  };
  for (const auto& c : cases) {
    const BinaryBlob blob = BinaryBlob::FromHex(c.text);
    EXPECT_EQ(Bytes(blob), c.bytes) << c.text;
    EXPECT_EQ(BinaryBlob::ToHex(blob), c.lower);
    EXPECT_EQ(BinaryBlob::ToHex(BlobOf(c.bytes)), c.lower);
  }
  EXPECT_EQ(BinaryBlob::ToHex(BinaryBlob()), "");
}

// All 256 byte values make 512 digits, starting 00010203 and ending feff. This covers every digit
// pair in both the printing and the parsing direction.
TEST(BinaryBlobTest, HexRoundTripOfEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string text = BinaryBlob::ToHex(BlobOf(all));
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(text.size() - 4), "feff");
  EXPECT_EQ(Bytes(BinaryBlob::FromHex(text.c_str())), all);
}

// An odd digit count raises exactly one report and gives an empty blob; the last digit is not
// dropped and the rest kept. A null text also gives an empty blob, and the counter is not checked
// for that call.
TEST(BinaryBlobTest, FromHexOfOddLengthIsReportedAndEmpty) {
  rw::test::AssertionCounter counter;
  const BinaryBlob blob = BinaryBlob::FromHex("abc");
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_EQ(blob.size(), 0u);
  EXPECT_EQ(BinaryBlob::FromHex(nullptr).size(), 0u);
}

// Characters outside 0-9, a-f and A-F are read as zero nibbles with no report. So zz gives 0x00,
// and in 1g the 1 is the high nibble and g counts as 0, giving 0x10.
TEST(BinaryBlobTest, NonHexCharactersDecodeAsZeroNibbles) {
  EXPECT_EQ(Bytes(BinaryBlob::FromHex("zz1g")), (std::vector<std::uint8_t>{0x00, 0x10}));
}

// Valid text is an even count of hex digits and nothing else. A 0x prefix, a space, a sign or a
// non-ASCII byte fails, the empty string passes, and null fails.
TEST(BinaryBlobTest, IsHexText) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},          {"00", true},      {"0123456789abcdef", true}, {"ABCDEF", true},
      {"aB", true},        {"a", false},      {"abc", false},             {"0g", false},
      {"0x12", false},     {"12 34", false},  {"-1", false},              {"1\xFF", false},
      {"gg", false},       {nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHexText(c.text), c.valid) << (c.text ? c.text : "null");
}

// erase(sindex, eindex) removes the half-open range [sindex, eindex): on bytes 1 to 10, {3, 5}
// drops 4 and 5. An empty range such as {4, 4} inside the blob changes nothing and is not
// reported.
TEST(BinaryBlobTest, Erase) {
  struct Case {
    std::uint32_t sindex, eindex;
    std::vector<std::uint8_t> left;
  } cases[] = {
      {0, 3, {4, 5, 6, 7, 8, 9, 10}},
      {7, 10, {1, 2, 3, 4, 5, 6, 7}},  // eindex at the end only shortens
      {3, 5, {1, 2, 3, 6, 7, 8, 9, 10}},
      {0, 10, {}},
      {4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {9, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    BinaryBlob blob = BinaryBlob::FromHex("0102030405060708090A");
    rw::test::AssertionCounter counter;
    blob.erase(c.sindex, c.eindex);
    EXPECT_EQ(counter.Failures(), 0u);
    EXPECT_EQ(Bytes(blob), c.left) << c.sindex << ".." << c.eindex;
  }
}

// Each of these calls raises one report and leaves the bytes as they were. {10, 10} is refused
// although the range is empty, because sindex equal to the size is out of bounds while {4, 4} is
// accepted. Comparing with the shared copy checks the bytes, and a null handle refuses even {0,
// 0}.
TEST(BinaryBlobTest, EraseOutOfBoundsIsReportedAndChangesNothing) {
  struct Case {
    std::uint32_t sindex, eindex;
  } cases[] = {{10, 10}, {0, 11}, {12, 20}, {5, 3}, {0xFFFFFFFF, 0}};
  for (const auto& c : cases) {
    BinaryBlob blob = BinaryBlob::FromHex("0102030405060708090A");
    const BinaryBlob shared = blob;
    rw::test::AssertionCounter counter;
    blob.erase(c.sindex, c.eindex);
    EXPECT_EQ(counter.Failures(), 1u) << c.sindex << ".." << c.eindex;
    EXPECT_EQ(blob.size(), 10u);
    EXPECT_EQ(blob, shared);
  }
  BinaryBlob null;
  rw::test::AssertionCounter counter;
  null.erase(0, 0);
  EXPECT_EQ(counter.Failures(), 1u);
}

// ByteArray's erase shifts the tail down in place: capacity stays 16, size drops to 7 and end()
// follows the new size. Its bounds match the blob's, so {7, 7} with sindex at the size and {0, 8}
// with eindex past it are each reported and change nothing.
TEST(BinaryBlobTest, ByteArrayEraseKeepsCapacity) {
  ByteArray bytes(16, 10);
  for (int i = 0; i < 10; ++i) bytes.data()[i] = static_cast<std::uint8_t>(i + 1);
  bytes.erase(0, 3);
  EXPECT_EQ(bytes.size(), 7u);
  EXPECT_EQ(bytes.capacity(), 16u);
  EXPECT_EQ(bytes.data()[0], 4);
  EXPECT_EQ(bytes.end(), bytes.data() + 7);

  rw::test::AssertionCounter counter;
  bytes.erase(7, 7);
  bytes.erase(0, 8);
  EXPECT_EQ(counter.Failures(), 2u);
  EXPECT_EQ(bytes.size(), 7u);
}

// The record holds at most 65536 bytes, so 131072 digits fill it exactly; the first byte comes
// from the pair 1,a and the last from a,F. Longer text returns null with no report even when its
// length is odd (131073), so the length limit is checked before parity.
TEST(BinaryBlobTest, FixedBufferDecoderLimits) {
  std::string text(131072, 'a');
  text[0] = '1';
  text[131071] = 'F';
  HexDecodeRecord* record = DecodeHexToRecord(text.c_str());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size, 65536u);
  EXPECT_EQ(record->bytes[0], 0x1A);
  EXPECT_EQ(record->bytes[65535], 0xAF);

  rw::test::AssertionCounter counter;
  EXPECT_EQ(DecodeHexToRecord(std::string(131074, 'a').c_str()), nullptr);
  EXPECT_EQ(DecodeHexToRecord(std::string(131073, 'a').c_str()), nullptr);  // too long first
  EXPECT_EQ(counter.Failures(), 0u);
  EXPECT_EQ(DecodeHexToRecord("abc"), nullptr);  // odd length is reported
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_EQ(DecodeHexToRecord(nullptr), nullptr);

  // Empty text gives a record of size zero, not null, and the digits may be in any case.
  record = DecodeHexToRecord("");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size, 0u);
  record = DecodeHexToRecord("00aB");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size, 2u);
  EXPECT_EQ(record->bytes[1], 0xAB);
}

// WriteHex returns the stream, so more output can be chained after it. The 42 printing in decimal
// shows the stream is not left in hex mode, and 0x00 and 0x0A keep their leading zeros. The second
// overload prints a decode record.
TEST(BinaryBlobTest, HexWriterWritesPairsAndLeavesStreamFormatAlone) {
  const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF, 0x10};
  std::ostringstream out;
  WriteHex(out, bytes, bytes + 4) << ' ' << 42;
  EXPECT_EQ(out.str(), "000aff10 42");

  const HexDecodeRecord* record = DecodeHexToRecord("0102FE");
  ASSERT_NE(record, nullptr);
  std::ostringstream out2;
  WriteHex(out2, *record);
  EXPECT_EQ(out2.str(), "0102fe");
}

// Each call allocates a new blob, so the data pointers differ, but the bytes are the same. Each
// byte is the top 8 bits of the next output of a default-seeded std::mt19937, and a size of 0
// gives an empty blob.
TEST(BinaryBlobTest, MakeRandomBlobIsTheDefaultSeededMersenneTwister) {
  const BinaryBlob a = MakeRandomBlob(32);
  const BinaryBlob b = MakeRandomBlob(32);
  EXPECT_NE(a.constData(), b.constData());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 32u);

  std::mt19937 reference;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i], static_cast<std::uint8_t>(reference() >> 24)) << i;
  }
  // The first output of the default-seeded generator is 3499211612 (0xD091BB5C).
  EXPECT_EQ(a[0], 0xD0);
  EXPECT_EQ(MakeRandomBlob(0).size(), 0u);
}

}  // namespace
