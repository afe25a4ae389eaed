// Digests, HKDF, AES-GCM and RSA signature checks against published vectors and openssl-made keys.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>

#include "webapi/Crypto.h"
#include "webapi/TextConversion.h"

namespace velmora::pass_gate {
namespace {

using namespace std::string_literals;

// Lower-cases hex text so it compares with the lower-case vectors of the HKDF and AES-GCM cases.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// FIPS 180 examples ("abc" and the two-block message) and the empty message.
TEST(Crypto, DigestsMatchFips180) {
  // 56 bytes cannot fit together with padding and length in one 64-byte block, so SHA-1 and
  // SHA-256 must digest two blocks.
  const std::string twoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const struct {
    std::string message;
    int algorithm;
    const char* digest;
  } cases[] = {
      {"abc", kSha1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {twoBlock, kSha1, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {"abc", kSha256, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {twoBlock, kSha256, "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {"", kSha256, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", kSha384,
       "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7"},
      {"abc", kSha512,
       "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD454D4"
       "423643CE80"
       "E2A9AC94FA54CA49F"},
      {"", kSha512,
       "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE47D0D13C5D85F2B0FF8318D2877EEC2F63B93"
       "1BD47417A8"
       "1A538327AF927DA3E"},
  };
  // HashHex answers in upper-case hex, the same case as the vectors.
  for (const auto& c : cases)
    EXPECT_EQ(HashHex(c.message, c.algorithm), c.digest) << c.message << " " << c.algorithm;
  // Bytes are digested as they are, a zero byte included.
  EXPECT_NE(HashHex("a\0b"s, kSha256), HashHex("a", kSha256));
  // An unknown algorithm code, here 4 or a negative one, gives empty text rather than a digest.
  EXPECT_EQ(HashHex("abc", 4), "");
  EXPECT_EQ(HashHex("abc", -1), "");
}

// RFC 5869 test cases 1 and 3 (HMAC-SHA-256).
TEST(Crypto, HkdfMatchesRfc5869) {
  const std::string ikm(22, '\x0b');
  const std::string salt = HexDecode("000102030405060708090a0b0c");
  const std::string info = HexDecode("f0f1f2f3f4f5f6f7f8f9");
  // HkdfSha256 and HkdfSha256Bytes both answer in hex text. The second case uses empty salt and
  // empty info.
  EXPECT_EQ(Lower(HkdfSha256(ikm, salt, info, 42)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  EXPECT_EQ(Lower(HkdfSha256Bytes(ikm, "", "", 42)),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(Crypto, HkdfLengthsAndInputs) {
  // The length argument counts bytes and the result is hex, so 32 bytes give 64 characters. The
  // Bytes16 form is fixed at 16 bytes, which is 32 characters.
  EXPECT_EQ(HkdfSha256Bytes("ikm", "salt", "sessionDataKID", 32).size(), 64u);
  EXPECT_EQ(HkdfSha256Bytes16("ikm", "salt", "sessionDataIVID").size(), 32u);
  // The output is deterministic, and changing the salt or the info alone changes it.
  EXPECT_EQ(HkdfSha256Bytes16("ikm", "salt", "x"), HkdfSha256Bytes16("ikm", "salt", "x"));
  EXPECT_NE(HkdfSha256Bytes16("ikm", "salt", "x"), HkdfSha256Bytes16("ikm", "salt2", "x"));
  EXPECT_NE(HkdfSha256Bytes16("ikm", "salt", "x"), HkdfSha256Bytes16("ikm", "salt", "y"));
  // A length of zero or less gives empty text.
  EXPECT_EQ(HkdfSha256("ikm", "salt", "x", 0), "");
  EXPECT_EQ(HkdfSha256("ikm", "salt", "x", -5), "");
  // 8160 bytes, which is 255 blocks of SHA-256's 32 bytes, is the largest output HKDF allows
  // (16320 hex characters). One byte more is refused.
  EXPECT_EQ(HkdfSha256("ikm", "salt", "x", 8160).size(), 16320u);
  EXPECT_EQ(HkdfSha256("ikm", "salt", "x", 8161), "");
}

// Test cases 1, 2, 3, 13, 14 and 15 published with GCM by McGrew and Viega (no additional data), and a
// 16-byte IV such as the session file uses, checked against another AES-GCM implementation.
TEST(Crypto, AesGcmMatchesPublishedVectors) {
  // Keys and IVs are hex text: 32 characters for a 16-byte AES-128 key, 64 for AES-256, and 24 for
  // a 12-byte IV.
  const std::string zero128(32, '0'), zero256(64, '0'), zeroIv(24, '0');
  const std::string key3 = "feffe9928665731c6d6a8f9467308308";
  const std::string iv3 = "cafebabefacedbaddecaf888";
  const std::string p3 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aed"
      "f5aa0de657b"
      "a637b391aafd255";
  // sealed is the hex ciphertext followed by the 16-byte tag, so an empty plaintext seals to the
  // tag alone.
  const struct {
    std::string key, iv, plaintextHex, sealed;
  } cases[] = {
      {zero128, zeroIv, "", "58e2fccefa7e3061367f1d57a4e7455a"},
      {zero128, zeroIv, zero128, "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf"},
      {key3, iv3, p3,
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30"
       "b396a0aac97"
       "3d58e091473f59854d5c2af327cd64a62cf35abd2ba6fab4"},
      {zero256, zeroIv, "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {zero256, zeroIv, zero128, "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {key3 + key3, iv3, p3,
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61"
       "e6393ba7a0a"
       "bcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "6465666768696a6b6c6d6e6f70717273",
       HexEncode("{\"session\": \"text\"}"),
       "a391303497674eb7dcdb97a965a3891d2e53254c658be511f8ede957eb1c5ddd2d943d"},
  };
  for (const auto& c : cases) {
    // Plaintexts are kept as hex in the table and decoded to bytes here.
    const std::string plaintext = HexDecode(c.plaintextHex);
    const std::string sealed = AesGcmEncrypt(plaintext, c.key, c.iv);
    // The output may be upper-case hex, hence the Lower call before comparing.
    EXPECT_EQ(Lower(sealed), c.sealed) << c.key;
    // Two hex characters per byte of ciphertext plus tag. For example, a 16-byte plaintext gives 2
    // * (16 + 16) = 64 characters.
    EXPECT_EQ(sealed.size(), 2 * (plaintext.size() + 16));
    EXPECT_EQ(AesGcmDecrypt(sealed, c.key, c.iv), plaintext);
    EXPECT_EQ(AesGcmDecrypt(c.sealed, c.key, c.iv), plaintext) << "lower-case text decrypts too";
  }
}

TEST(Crypto, AesGcmRefusesTamperingAndBadKeys) {
  const std::string key(64, 'A'), iv = "00112233445566778899AABBCCDDEEFF";
  const std::string sealed = AesGcmEncrypt("secret session", key, iv);
  ASSERT_FALSE(sealed.empty());
  // Flips one hex digit at the start, middle and end. Any change to ciphertext or tag must fail
  // authentication and give empty text.
  for (std::size_t i : {std::size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
    std::string tampered = sealed;
    tampered[i] = tampered[i] == '0' ? '1' : '0';
    EXPECT_EQ(AesGcmDecrypt(tampered, key, iv), "") << i;
  }
  // An IV that differs only in its last digit also fails.
  EXPECT_EQ(AesGcmDecrypt(sealed, key, "00112233445566778899AABBCCDDEEFE"), "");
  // 30 hex characters are 15 bytes, shorter than the 16-byte tag alone.
  EXPECT_EQ(AesGcmDecrypt(sealed.substr(0, 30), key, iv), "");  // shorter than a tag
  EXPECT_EQ(AesGcmDecrypt("", key, iv), "");
  // 40 hex characters make a 20-byte key, which is not an AES key size, so both encryption and
  // decryption refuse it.
  const std::string key20(40, 'B');
  EXPECT_EQ(AesGcmEncrypt("x", key20, iv), "");
  EXPECT_EQ(AesGcmDecrypt(sealed, key20, iv), "");
  EXPECT_EQ(AesGcmEncrypt("x", key, ""), "");
  // An empty plaintext still seals to a 16-byte tag, 32 characters, and opens back to empty text.
  // So an empty result from AesGcmDecrypt does not on its own mean failure.
  EXPECT_EQ(AesGcmEncrypt("", key, iv).size(), 32u);
  EXPECT_EQ(AesGcmDecrypt(AesGcmEncrypt("", key, iv), key, iv), "");
}

// RFC 7515 appendix A.2: the RS256 example token and its public key.
TEST(Crypto, RsaVerifiesRfc7515Example) {
  // The modulus as base64url text; it is decoded to bytes below.
  const std::string n =
      "ofgWCuLjybRlzo0tZWJjNiuSfb4p4fAkd_wWJcyQoTbji9k0l8W26mPddxHmfHQp-Vaw-4qPCJrcS2mJPMEzP1Pt0Bm4d4QlL-yRT-"
      "SFd2lZS-pCgNM"
      "sD1W_YpRPEwOWvG6b32690r2jZ47soMZo9wGzjb_7OMg0LOL-bSf63kpaSHSXndS5z5rexMdbBYUsLA9e-KXBdQOS-"
      "UTo7WTBEMa2R2CapHg665xsm"
      "tdVMTBQY4uDZlxvb3qCo5ZwKh9kG4LT6_I5IhlJH7aGhyxXFvUK-DWNmoudF8NAco9_"
      "h9iaGNj8q2ethFkMLs91kzk2PAcDTW9gb54h4FRWyuXpoQ";
  const std::string signingInput =
      "eyJhbGciOiJSUzI1NiJ9."
      "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVl"
      "fQ";
  const std::string signature = Base64UrlDecode(
      "cC4hiUPoj9Eetdgtv3hF80EGrhuB__dzERat0XF9g2VtQgr9PJbu3XOiZj5RZmh7AAuHIm4Bh-0Qc_lF5YKt_"
      "O8W2Fp5jujGbds9uJdbF9CUAr7t1"
      "dnZcAcQjbKBYNX4BAynRFdiuB--f_nZLgrnbyTyWzO75vRK5h6xBArLIARNPvkSjtQBMHlb1L07Qe7K0GarZRmB_eSN9383LcOLn6_"
      "dO--xi12jzD"
      "wusC-eOkHWEsqtFZESc6BfI7noOPqvhJ1phCnvWh6IeYI2w9QOYEUipUTI8np6LbgGY9Fs98rqVt5AXLIhWkWywlVmtVrBp0igcN_"
      "IoypGlUPQGe77"
      "Rw");
  const std::string modulus = Base64UrlDecode(n);
  const std::string exponent = Base64UrlDecode("AQAB");
  // The second argument matches the form of the signature: 0 for raw bytes, 1 where it is passed
  // as hex text. The last argument says how modulus and exponent are given.
  EXPECT_TRUE(RsaVerify(signature, 0, kSha256, signingInput, modulus, exponent, kKeyBytes));
  // The same key given as hex, then as standard base64.
  EXPECT_TRUE(
      RsaVerify(HexEncode(signature), 1, kSha256, signingInput, HexEncode(modulus), "010001", kKeyHex));
  EXPECT_TRUE(
      RsaVerify(signature, 0, kSha256, signingInput, Base64EncodeStandard(modulus, 0), "AQAB", kKeyBase64));
  EXPECT_TRUE(RsaVerify(signature, 0, kSha256, signingInput, modulus, exponent, 7))
      << "unknown codes read as bytes";

  // Each negative case changes one input: a bit of the signature, the exponent, the digest, the
  // message, or the signature's length by dropping or prepending a byte.
  std::string lastByteChanged = signature;
  lastByteChanged.back() ^= 1;
  EXPECT_FALSE(RsaVerify(lastByteChanged, 0, kSha256, signingInput, modulus, exponent, kKeyBytes));
  EXPECT_FALSE(RsaVerify(signature, 0, kSha256, signingInput, modulus, "\x01\x00\x03"s, kKeyBytes));
  EXPECT_FALSE(RsaVerify(signature, 0, kSha384, signingInput, modulus, exponent, kKeyBytes));
  EXPECT_FALSE(RsaVerify(signature, 0, kSha256, signingInput + "x", modulus, exponent, kKeyBytes));
  EXPECT_FALSE(RsaVerify(signature.substr(1), 0, kSha256, signingInput, modulus, exponent, kKeyBytes));
  // A leading zero byte keeps the signature's numeric value but changes its length, and must still
  // be refused.
  EXPECT_FALSE(RsaVerify("\x00"s + signature, 0, kSha256, signingInput, modulus, exponent, kKeyBytes));
}

TEST(Crypto, RsaRefusesMalformedKeysWithoutThrowing) {
  // 256 bytes, the length of a 2048-bit signature, all set to one arbitrary value.
  const std::string signature(256, '\x11');
  const struct {
    std::string modulus, exponent;
    int encoding;
  } keys[] = {
      {"", "\x01\x00\x01"s, kKeyBytes},
      {"\x00"s, "\x01\x00\x01"s, kKeyBytes},
      {std::string(256, '\xFF'), "", kKeyBytes},
      {std::string(256, '\xFE'), "\x01\x00\x01"s, kKeyBytes},  // even
      {"AQAB-", "AQAB", kKeyBase64},
      {"zz", "zz", kKeyHex},
  };
  // An empty or zero modulus, an empty exponent, an even modulus, a '-' outside standard base64
  // and non-hex text must all give false rather than throw.
  for (const auto& k : keys) {
    EXPECT_FALSE(RsaVerify(signature, 0, kSha256, "message", k.modulus, k.exponent, k.encoding))
        << k.modulus.size();
  }
}

// A key and signatures made with openssl (tests/data/webapi/openssl-rsa.txt).
TEST(Crypto, RsaVerifiesOpensslSignatures) {
  std::ifstream file(RW_TEST_DATA_DIR "/webapi/openssl-rsa.txt");
  ASSERT_TRUE(file) << "missing test data";
  std::map<std::string, std::string> values;
  // Reads name=value lines, skipping empty lines, ';' comment lines and lines without '='. A later
  // line with the same name overwrites the earlier one.
  for (std::string line; std::getline(file, line);) {
    const auto eq = line.find('=');
    if (line.empty() || line[0] == ';' || eq == std::string::npos) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // Only the message is decoded here. Modulus, exponent and signatures stay hex for the kKeyHex
  // calls.
  const std::string message = HexDecode(values["message"]);
  const std::string modulus = values["modulus"];
  const std::string exponent = values["exponent"];
  const std::pair<const char*, int> digests[] = {
      {"sha1", kSha1}, {"sha256", kSha256}, {"sha384", kSha384}, {"sha512", kSha512}};
  for (const auto& [name, algorithm] : digests) {
    const std::string& signature = values[name];
    // 512 hex characters are a 256-byte signature, matching a 2048-bit key.
    ASSERT_EQ(signature.size(), 512u) << name;
    EXPECT_TRUE(RsaVerify(signature, 1, algorithm, message, modulus, exponent, kKeyHex)) << name;
    // The same check again with every input decoded to bytes.
    EXPECT_TRUE(RsaVerify(HexDecode(signature), 0, algorithm, message, HexDecode(modulus),
                          HexDecode(exponent), kKeyBytes));
    // Verifying with a digest other than the signer's must fail. SHA-256 is swapped for SHA-512,
    // and every other digest for SHA-256.
    const int other = algorithm == kSha256 ? kSha512 : kSha256;
    EXPECT_FALSE(RsaVerify(signature, 1, other, message, modulus, exponent, kKeyHex)) << name;
  }
}

TEST(Crypto, JwtAlgorithmFromName) {
  // Only the exact names RS256, RS384 and RS512 map to 1, 2 and 3. Anything else falls back to 1:
  // lower case, PS256, empty text, or a trailing space.
  const std::pair<const char*, int> cases[] = {{"RS256", 1}, {"RS384", 2}, {"RS512", 3}, {"rs256", 1},
                                               {"rs384", 1}, {"PS256", 1}, {"", 1},      {"RS512 ", 1}};
  for (const auto& [name, code] : cases) EXPECT_EQ(JwtAlgorithmFromName(name), code) << name;
}

}  // namespace
}  // namespace velmora::pass_gate
