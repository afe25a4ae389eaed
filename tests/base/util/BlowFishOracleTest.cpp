// Our Blowfish against Crypto++'s, used here only as an independent reference implementation.
#if __has_include(<cryptopp/blowfish.h>)

#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/util/BinaryBlob.h"
#include "base/util/BlowFish.h"
#include "base/util/HexBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using rw::test::BytesFromHex;

// Crypto++'s result of one whole-buffer call in the given mode.
Bytes Reference(const Bytes& key, const Bytes& iv, const Bytes& input, int mode, bool encipher) {
  // The output has the input's length, and each processor handles the whole buffer in one
  // ProcessData call. The lambda lets each mode's processor be a temporary built inside its
  // branch.
  Bytes out(input.size());
  auto run = [&](auto&& processor) { processor.ProcessData(out.data(), input.data(), input.size()); };
  switch (mode) {
    case BlowFish::CBC:
      if (encipher) {
        run(CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption(key.data(), key.size(), iv.data()));
      } else {
        run(CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption(key.data(), key.size(), iv.data()));
      }
      break;
    case BlowFish::CFB:  // full 64-bit feedback
      if (encipher) {
        run(CryptoPP::CFB_Mode<CryptoPP::Blowfish>::Encryption(key.data(), key.size(), iv.data()));
      } else {
        run(CryptoPP::CFB_Mode<CryptoPP::Blowfish>::Decryption(key.data(), key.size(), iv.data()));
      }
      break;
    // Any other mode code, ECB included, uses ECB here, matching how UnknownModeCodesWorkAsEcb
    // shows BlowFish treating unknown codes.
    default:
      if (encipher) {
        run(CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Encryption(key.data(), key.size()));
      } else {
        run(CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Decryption(key.data(), key.size()));
      }
      break;
  }
  return out;
}

// Checks that the reference itself reproduces published ECB and CBC results before it serves as
// the oracle for random inputs.
TEST(BlowFishOracleTest, PublishedVectorsAgreeWithReference) {
  // A few of the published vectors, checked against the reference as well as against the text.
  const char* vectors[][3] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
  };
  for (const auto& v : vectors) {
    const Bytes key = BytesFromHex(v[0]);
    EXPECT_EQ(Reference(key, {}, BytesFromHex(v[1]), BlowFish::ECB, true), BytesFromHex(v[2])) << v[0];
  }
  const Bytes key = BytesFromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const Bytes iv = BytesFromHex("FEDCBA9876543210");
  Bytes text(32, 0);
  std::memcpy(text.data(), "7654321 Now is the time for ", 29);
  EXPECT_EQ(Reference(key, iv, text, BlowFish::CBC, true),
            BytesFromHex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
}

// Each key length from 4 to 56 bytes gets four random keys, IVs and buffers of 1 to 40 whole
// blocks, run through every mode. In-place encryption must equal the reference, and both
// two-buffer and in-place decryption must restore the plain text, as must the reference's own
// decryption. All inputs come from one fixed-seed generator, so a failing case recurs on every
// run.
TEST(BlowFishOracleTest, RandomKeysAndBuffersMatchReferenceInEveryMode) {
  std::mt19937 generator(20261214);  // fixed seed: a failure can be reproduced
  auto randomBytes = [&](std::size_t n) {
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator() >> 24);
    return bytes;
  };
  for (std::size_t keyLength = 4; keyLength <= 56; ++keyLength) {
    for (int trial = 0; trial < 4; ++trial) {
      const Bytes key = randomBytes(keyLength);
      const Bytes iv = randomBytes(8);
      // Up to 40 blocks: several groups of blocks processed side by side, and a remainder.
      const Bytes plain = randomBytes(8 * (1 + generator() % 40));
      // The IV bytes become the initial chaining value. One context serves all three modes because
      // each call starts again from that value.
      const BlowFish cipher(key.data(), key.size(), BlowFish::BlockFromBytes(iv.data()));
      for (int mode : {BlowFish::ECB, BlowFish::CBC, BlowFish::CFB}) {
        Bytes data = plain;
        ASSERT_TRUE(cipher.Encrypt(data.data(), data.size(), mode));
        const Bytes expected = Reference(key, iv, plain, mode, true);
        ASSERT_EQ(data, expected) << "key length " << keyLength << ", mode " << mode;
        Bytes separate(plain.size());
        ASSERT_TRUE(cipher.Decrypt(expected.data(), separate.data(), expected.size(), mode));
        ASSERT_EQ(separate, plain);
        ASSERT_TRUE(cipher.Decrypt(data.data(), data.size(), mode));
        ASSERT_EQ(data, plain);
        ASSERT_EQ(Reference(key, iv, expected, mode, false), plain);
      }
    }
  }
}

}  // namespace

#endif  // __has_include(<cryptopp/blowfish.h>)
