// The Blowfish cipher against the published test vectors, and its buffer modes.
#include "base/util/BlowFish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/util/BinaryBlob.h"
#include "base/util/HexBytes.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using rw::test::BytesFromHex;

// Prints bytes as hex through BinaryBlob so a failed comparison shows readable digits. The memcpy
// is skipped for empty input.
std::string ToHex(const Bytes& bytes) {
  BinaryBlob blob(bytes.size(), bytes.size());
  if (!bytes.empty()) std::memcpy(blob.data(), bytes.data(), bytes.size());
  return BinaryBlob::ToHex(blob);
}

// The default IV is all zeros, which ECB never reads.
BlowFish MakeCipher(const Bytes& key, const char* ivHex = "0000000000000000") {
  const Bytes iv = BytesFromHex(ivHex);
  return BlowFish(key.data(), key.size(), BlowFish::BlockFromBytes(iv.data()));
}

// Takes data by value and enciphers the copy in place, leaving the caller's vector unchanged.
// EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros only work in functions
// returning void.
Bytes Encrypted(const BlowFish& cipher, Bytes data, int mode) {
  EXPECT_TRUE(cipher.Encrypt(data.data(), data.size(), mode));
  return data;
}

Bytes Decrypted(const BlowFish& cipher, Bytes data, int mode) {
  EXPECT_TRUE(cipher.Decrypt(data.data(), data.size(), mode));
  return data;
}

// Both the check made at load time and a fresh SelfTest call must pass, with no assertion reports
// raised during the call.
TEST(BlowFishTest, LoadTimeSelfTestRanAndPassed) {
  EXPECT_TRUE(BlowFish::LoadTimeSelfTestRan());
  EXPECT_TRUE(BlowFish::LoadTimeSelfTestPassed());
  rw::test::AssertionCounter counter;
  EXPECT_TRUE(BlowFish::SelfTest());
  EXPECT_EQ(counter.Failures(), 0u);
}

// Eric Young's ECB vectors: key, plain text, cipher text.
TEST(BlowFishTest, EcbTestVectors) {
  const char* vectors[][3] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
      {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
      {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
      {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
      {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
      {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
      {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
      {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
      {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
      {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
      {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
      {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
      {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
      {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
      {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
      {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
      {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
      {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
      {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
      {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
  };
  // Each vector is checked by buffer encryption, by buffer decryption, and then by the
  // single-block functions on the same data.
  for (const auto& v : vectors) {
    const BlowFish cipher = MakeCipher(BytesFromHex(v[0]));
    const Bytes plain = BytesFromHex(v[1]);
    const Bytes expected = BytesFromHex(v[2]);
    EXPECT_EQ(ToHex(Encrypted(cipher, plain, BlowFish::ECB)), ToHex(expected)) << "key " << v[0];
    EXPECT_EQ(ToHex(Decrypted(cipher, expected, BlowFish::ECB)), ToHex(plain)) << "key " << v[0];

    // The block functions agree with the buffer form.
    BlowFish::Block block = BlowFish::BlockFromBytes(plain.data());
    // BlockFromBytes and BytesFromBlock must use the byte order the buffer form uses, or the block
    // result would differ from the ECB buffer result.
    cipher.EncipherBlock(block);
    Bytes out(8);
    BlowFish::BytesFromBlock(block, out.data());
    EXPECT_EQ(out, expected);
    cipher.DecipherBlock(block);
    BlowFish::BytesFromBlock(block, out.data());
    EXPECT_EQ(out, plain);
  }
}

// Eric Young's variable key length set: the first 1 to 24 bytes of one key, one plain text.
TEST(BlowFishTest, VariableKeyLengthVectors) {
  // Each length takes a prefix of this one 24-byte key; the constructor reads only the first
  // length bytes.
  const Bytes key = BytesFromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const Bytes plain = BytesFromHex("FEDCBA9876543210");
  const char* expected[24] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  // The two-argument constructor is enough here, since ECB uses no chaining value.
  for (std::size_t length = 1; length <= 24; ++length) {
    const BlowFish cipher(key.data(), length);
    EXPECT_EQ(ToHex(Encrypted(cipher, plain, BlowFish::ECB)), ToHex(BytesFromHex(expected[length - 1])))
        << "key length " << length;
  }
}

// Eric Young's chaining example: "7654321 Now is the time for " with its terminating NUL, padded
// with zeros to 32 bytes.
struct ChainingExample : ::testing::Test {
  // Members are initialised in declaration order, so key is built before cipher reads it.
  const Bytes key = BytesFromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const BlowFish cipher = MakeCipher(key, "FEDCBA9876543210");
  // Copies 29 bytes, the 28 characters and their NUL, leaving bytes 29 to 31 as the zero padding.
  Bytes plain = [] {
    Bytes text(32, 0);
    std::memcpy(text.data(), "7654321 Now is the time for ", 29);
    return text;
  }();
};

// Thirty-two bytes give four chained blocks. Decrypting the published hex must give back the
// padded plain text.
TEST_F(ChainingExample, Cbc) {
  const std::string expected = "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc";
  EXPECT_EQ(ToHex(Encrypted(cipher, plain, BlowFish::CBC)), expected);
  EXPECT_EQ(Decrypted(cipher, BytesFromHex(expected.c_str()), BlowFish::CBC), plain);
}

// substr(0, 58) keeps 58 hex digits, which are the first 29 bytes. This call enciphers all 32
// bytes, while the published stream stops after the NUL.
TEST_F(ChainingExample, Cfb64) {
  // The published stream is 29 bytes long; the whole-block form gives the same first 29 bytes.
  const std::string expected = "e73214a2822139caf26ecf6d2eb9e76e3da3de04d1517200519d57a6c3";
  const Bytes cipherText = Encrypted(cipher, plain, BlowFish::CFB);
  EXPECT_EQ(ToHex(cipherText).substr(0, 58), expected);
  EXPECT_EQ(Decrypted(cipher, cipherText, BlowFish::CFB), plain);
}

// Splitting a chained buffer across two calls does not continue the chain. The first 8 bytes match
// the whole-buffer result, but the other 24 match a separate call on plain bytes 8 to 31 that
// starts from the IV again, so the split result differs from the whole one.
TEST_F(ChainingExample, EveryCallStartsFromTheInitialChainingValue) {
  for (int mode : {BlowFish::CBC, BlowFish::CFB}) {
    const Bytes whole = Encrypted(cipher, plain, mode);
    const Bytes again = Encrypted(cipher, plain, mode);
    EXPECT_EQ(whole, again) << "mode " << mode;  // no state carried between calls

    // Two calls of 8 and 24 bytes: the second starts over from the initial value.
    Bytes split = plain;
    ASSERT_TRUE(cipher.Encrypt(split.data(), 8, mode));
    ASSERT_TRUE(cipher.Encrypt(split.data() + 8, 24, mode));
    EXPECT_TRUE(std::equal(split.begin(), split.begin() + 8, whole.begin()));
    EXPECT_NE(split, whole);
    const Bytes tail = Encrypted(cipher, Bytes(plain.begin() + 8, plain.end()), mode);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), split.begin() + 8)) << "mode " << mode;
  }
}

// Mode codes outside ECB, CBC and CFB, including negative values, give ECB results in both
// directions.
TEST_F(ChainingExample, UnknownModeCodesWorkAsEcb) {
  const Bytes ecb = Encrypted(cipher, plain, BlowFish::ECB);
  for (int mode : {3, 7, -1, 255}) {
    EXPECT_EQ(Encrypted(cipher, plain, mode), ecb) << mode;
    EXPECT_EQ(Decrypted(cipher, ecb, mode), plain) << mode;
  }
}

// The two-buffer overloads read from one buffer and write to another, so the output must match the
// in-place result while the input keeps the plain text. The 0xEE fill would show any output byte
// left unwritten.
TEST_F(ChainingExample, TwoBufferFormsLeaveTheInputAlone) {
  for (int mode : {BlowFish::ECB, BlowFish::CBC, BlowFish::CFB}) {
    const Bytes input = plain;
    Bytes output(input.size(), 0xEE);
    ASSERT_TRUE(cipher.Encrypt(input.data(), output.data(), input.size(), mode));
    EXPECT_EQ(input, plain);
    EXPECT_EQ(output, Encrypted(cipher, plain, mode)) << "mode " << mode;
    Bytes back(input.size(), 0xEE);
    ASSERT_TRUE(cipher.Decrypt(output.data(), back.data(), output.size(), mode));
    EXPECT_EQ(back, plain) << "mode " << mode;
  }
}

// Random data of 1 to 20 blocks goes through each mode. A cipher text equal to its plain text
// would show that nothing was done.
TEST(BlowFishTest, RoundTripInEveryModeAndLength) {
  const Bytes key = BytesFromHex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  const BlowFish cipher = MakeCipher(key, "0102030405060708");
  const BinaryBlob random = MakeRandomBlob(8 * 20);
  for (int mode : {BlowFish::ECB, BlowFish::CBC, BlowFish::CFB}) {
    for (std::size_t blocks = 1; blocks <= 20; ++blocks) {
      const Bytes plain(random.begin(), random.begin() + 8 * blocks);
      const Bytes enciphered = Encrypted(cipher, plain, mode);
      EXPECT_NE(enciphered, plain);
      EXPECT_EQ(Decrypted(cipher, enciphered, mode), plain) << mode << " " << blocks;
    }
  }
}

// With 21 bytes the call is reported once and returns false, yet the 16 bytes of whole blocks are
// still enciphered and the last 5 are left as they were. Decrypting the same 21 bytes undoes those
// 16 and also returns false. The two-buffer form copies the 5 trailing bytes into the output
// unchanged.
TEST(BlowFishTest, BadLengthsAreReportedAndTrailingBytesKept) {
  const BlowFish cipher = MakeCipher(BytesFromHex("0123456789ABCDEF"));
  const Bytes plain = BytesFromHex("00112233445566778899AABBCCDDEEFF0102030405");  // 21 bytes
  for (int mode : {BlowFish::ECB, BlowFish::CBC, BlowFish::CFB}) {
    Bytes data = plain;
    rw::test::AssertionCounter counter;
    EXPECT_FALSE(cipher.Encrypt(data.data(), data.size(), mode));
    EXPECT_EQ(counter.Failures(), 1u);
    const Bytes wholeBlocks = Encrypted(cipher, Bytes(plain.begin(), plain.begin() + 16), mode);
    EXPECT_TRUE(std::equal(wholeBlocks.begin(), wholeBlocks.end(), data.begin()));
    EXPECT_TRUE(std::equal(plain.begin() + 16, plain.end(), data.begin() + 16));

    EXPECT_FALSE(cipher.Decrypt(data.data(), data.size(), mode));
    EXPECT_EQ(data, plain);

    Bytes output(plain.size(), 0xEE);
    EXPECT_FALSE(cipher.Encrypt(plain.data(), output.data(), plain.size(), mode));
    EXPECT_TRUE(std::equal(plain.begin() + 16, plain.end(), output.begin() + 16));
  }

  // Fewer bytes than one block, and a length of zero, are each reported and leave the data
  // untouched.
  Bytes shortData = BytesFromHex("01020304");
  rw::test::AssertionCounter counter;
  EXPECT_FALSE(cipher.Encrypt(shortData.data(), shortData.size(), BlowFish::ECB));
  EXPECT_FALSE(cipher.Encrypt(shortData.data(), 0, BlowFish::ECB));
  EXPECT_EQ(counter.Failures(), 2u);
  EXPECT_EQ(shortData, BytesFromHex("01020304"));
}

// Key bytes past 56 are ignored: lengths 57 and 80 give the same cipher as 56, and 55 differs, so
// the cut is at exactly 56.
TEST(BlowFishTest, KeysLongerThan56BytesAreCut) {
  Bytes key(80);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const Bytes plain = BytesFromHex("0123456789ABCDEF0011223344556677");
  const Bytes at56 = Encrypted(BlowFish(key.data(), 56), plain, BlowFish::ECB);
  EXPECT_EQ(Encrypted(BlowFish(key.data(), 57), plain, BlowFish::ECB), at56);
  EXPECT_EQ(Encrypted(BlowFish(key.data(), 80), plain, BlowFish::ECB), at56);
  EXPECT_NE(Encrypted(BlowFish(key.data(), 55), plain, BlowFish::ECB), at56);
}

TEST(BlowFishTest, ShortKeysRepeatThroughTheKeyMixing) {
  // The key mixing cycles through the key for all 72 bytes of the P-array, so a key and the same
  // key written out twice give one context.
  const Bytes plain = BytesFromHex("FEDCBA9876543210");
  const std::uint8_t one = 0xA5;
  const Bytes eight(8, 0xA5);
  EXPECT_EQ(Encrypted(BlowFish(&one, 1), plain, BlowFish::ECB),
            Encrypted(BlowFish(eight.data(), eight.size()), plain, BlowFish::ECB));
  const Bytes four = BytesFromHex("01020304");
  const Bytes fourTwice = BytesFromHex("0102030401020304");
  EXPECT_EQ(Encrypted(BlowFish(four.data(), 4), plain, BlowFish::ECB),
            Encrypted(BlowFish(fourTwice.data(), 8), plain, BlowFish::ECB));
}

// A zero-length key is reported once at construction and leaves the context unkeyed, and then
// Encrypt and Decrypt return false without touching the data. A non-null pointer with length 0 is
// still unkeyed, while one byte is enough.
TEST(BlowFishTest, EmptyKeyIsReportedAndTheContextRefusesToRun) {
  rw::test::AssertionCounter counter;
  const BlowFish cipher(nullptr, 0);
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_FALSE(cipher.IsKeyed());
  Bytes data = BytesFromHex("0123456789ABCDEF");
  EXPECT_FALSE(cipher.Encrypt(data.data(), data.size(), BlowFish::ECB));
  EXPECT_FALSE(cipher.Decrypt(data.data(), data.size(), BlowFish::CBC));
  EXPECT_EQ(data, BytesFromHex("0123456789ABCDEF"));

  const std::uint8_t key = 1;
  EXPECT_FALSE(BlowFish(&key, 0).IsKeyed());
  EXPECT_TRUE(BlowFish(&key, 1).IsKeyed());
}

// BlockFromBytes reads two big-endian halves, so bytes 01 23 45 67 become left 0x01234567.
// XorBlock xors its second block into its first. CopyBlock copies its second argument into its
// first, so other ends up holding the xor result.
TEST(BlowFishTest, BlockHelpers) {
  const Bytes bytes = BytesFromHex("0123456789ABCDEF");
  BlowFish::Block block = BlowFish::BlockFromBytes(bytes.data());
  EXPECT_EQ(block.left, 0x01234567u);
  EXPECT_EQ(block.right, 0x89ABCDEFu);
  BlowFish::Block other{0xFFFFFFFFu, 0x0000FFFFu};
  BlowFish::XorBlock(block, other);
  EXPECT_EQ(block.left, 0xFEDCBA98u);
  EXPECT_EQ(block.right, 0x89AB3210u);
  BlowFish::CopyBlock(other, block);
  Bytes out(8);
  BlowFish::BytesFromBlock(other, out.data());
  EXPECT_EQ(ToHex(out), "fedcba9889ab3210");
}

// Four threads use one const context at once, 200 encrypt-decrypt rounds each, and a round adds 2
// when both results are right, so each thread must total 400. This relies on each call starting
// again from the initial chaining value rather than keeping state in the context.
TEST(BlowFishTest, OneContextServesSeveralThreads) {
  const Bytes key = BytesFromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const BlowFish cipher(key.data(), key.size());
  const BinaryBlob random = MakeRandomBlob(256);
  const Bytes plain(random.begin(), random.end());
  const Bytes expected = Encrypted(cipher, plain, BlowFish::CBC);
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      int good = 0;
      for (int i = 0; i < 200; ++i) {
        Bytes data = plain;
        cipher.Encrypt(data.data(), data.size(), BlowFish::CBC);
        good += data == expected;
        cipher.Decrypt(data.data(), data.size(), BlowFish::CBC);
        good += data == plain;
      }
      ok[t] = good;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int good : ok) EXPECT_EQ(good, 400);
}

}  // namespace
