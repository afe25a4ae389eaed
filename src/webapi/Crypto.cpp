// The cryptographic operations, on Crypto++.
#include "webapi/Crypto.h"

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/gcm.h>
#include <crypto++/hkdf.h>
#include <crypto++/integer.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <optional>

#include "webapi/TextConversion.h"

namespace velmora::pass_gate {

namespace {

using CryptoPP::byte;

// The tag is 16 bytes both when it is appended on encryption and when it is split off on
// decryption.
constexpr int kTagSize = 16;
// HKDF can produce at most 255 blocks of the hash length: 255 * 32 = 8160 bytes for SHA-256.
constexpr int kMaxHkdfLength = 255 * 32;

// This is a view of the same bytes without a copy; it is valid only while the text is.
const byte* Bytes(std::string_view text) { return reinterpret_cast<const byte*>(text.data()); }

template <typename Hash>
std::string Digest(std::string_view text) {
  Hash hash;
  // The buffer is sized to the digest. For example, SHA-256 gives 32 bytes, which become 64 hex
  // characters.
  std::string digest(Hash::DIGESTSIZE, '\0');
  hash.CalculateDigest(reinterpret_cast<byte*>(digest.data()), Bytes(text), text.size());
  return HexEncode(digest);
}

// These are the AES-128, AES-192 and AES-256 key sizes.
bool IsAesKeyLength(std::size_t size) { return size == 16 || size == 24 || size == 32; }

std::optional<std::string> DecodeKeyText(std::string_view text, int encoding) {
  // Any code other than hex or base64, 0 included, uses the text as raw bytes.
  if (encoding == kKeyHex) return HexDecode(text);
  if (encoding == kKeyBase64) return Base64DecodeStandard(text);  // may throw; the caller catches
  return std::string(text);
}

template <typename Hash>
bool VerifyPkcs1(const CryptoPP::RSA::PublicKey& key, std::string_view message, std::string_view signature) {
  typename CryptoPP::RSASS<CryptoPP::PKCS1v15, Hash>::Verifier verifier(key);
  // The signature must be exactly as long as the modulus; anything else is not a signature.
  if (signature.size() != verifier.SignatureLength()) return false;
  // VerifyMessage hashes the message with Hash itself and compares the result with the digest
  // inside the signature.
  return verifier.VerifyMessage(Bytes(message), message.size(), Bytes(signature), signature.size());
}

}  // namespace

std::string HashHex(std::string_view text, int algorithm) {
  // Crypto++ reports failures by throwing; catching everything keeps the no-throw promise and
  // turns failures into empty text.
  try {
    switch (algorithm) {
      case kSha1:
        return Digest<CryptoPP::SHA1>(text);
      case kSha256:
        return Digest<CryptoPP::SHA256>(text);
      case kSha384:
        return Digest<CryptoPP::SHA384>(text);
      case kSha512:
        return Digest<CryptoPP::SHA512>(text);
      default:
        return {};
    }
  } catch (...) {
    return {};
  }
}

std::string HkdfSha256(std::string_view ikm, std::string_view salt, std::string_view info, int length) {
  // The length is checked before anything is allocated, so 0, negative values and anything above
  // 8160 give empty text.
  if (length <= 0 || length > kMaxHkdfLength) return {};
  try {
    CryptoPP::HKDF<CryptoPP::SHA256> hkdf;
    std::string derived(static_cast<std::size_t>(length), '\0');
    // An empty salt is the same as the RFC's default salt of 32 zero bytes (HMAC pads its key with
    // zeros); Crypto++ wants a null pointer for that.
    hkdf.DeriveKey(reinterpret_cast<byte*>(derived.data()), derived.size(), Bytes(ikm), ikm.size(),
                   salt.empty() ? nullptr : Bytes(salt), salt.size(), Bytes(info), info.size());
    return HexEncode(derived);
  } catch (...) {
    return {};
  }
}

std::string HkdfSha256Bytes(std::string_view ikm, std::string_view salt, std::string_view info, int length) {
  // This produces the same hex text as HkdfSha256.
  return HkdfSha256(ikm, salt, info, length);
}

std::string HkdfSha256Bytes16(std::string_view ikm, std::string_view salt, std::string_view info) {
  // A fixed length of 16 bytes gives 32 hex characters.
  return HkdfSha256(ikm, salt, info, 16);
}

std::string AesGcmEncrypt(std::string_view plaintext, std::string_view keyHex, std::string_view ivHex) {
  try {
    const std::string key = HexDecode(keyHex);
    const std::string iv = HexDecode(ivHex);
    // The key must decode to 16, 24 or 32 bytes. For example, 64 hex characters give an AES-256
    // key.
    if (!IsAesKeyLength(key.size()) || iv.empty()) return {};
    CryptoPP::GCM<CryptoPP::AES>::Encryption cipher;
    cipher.SetKeyWithIV(Bytes(key), key.size(), Bytes(iv), iv.size());
    std::string sealed;
    // The false argument means no additional-data channel; the filter writes the ciphertext
    // followed by the 16-byte tag. For example, 5 plaintext bytes become 21 bytes, or 42 hex
    // characters.
    CryptoPP::StringSource source(Bytes(plaintext), plaintext.size(), true,
                                  new CryptoPP::AuthenticatedEncryptionFilter(
                                      cipher, new CryptoPP::StringSink(sealed), false, kTagSize));
    return HexEncode(sealed);
  } catch (...) {
    return {};
  }
}

std::string AesGcmDecrypt(std::string_view cipherHex, std::string_view keyHex, std::string_view ivHex) {
  try {
    const std::string key = HexDecode(keyHex);
    const std::string iv = HexDecode(ivHex);
    const std::string sealed = HexDecode(cipherHex);
    // Input shorter than the tag cannot hold one and is refused before any decryption.
    if (!IsAesKeyLength(key.size()) || iv.empty() || sealed.size() < static_cast<std::size_t>(kTagSize))
      return {};
    CryptoPP::GCM<CryptoPP::AES>::Decryption cipher;
    cipher.SetKeyWithIV(Bytes(key), key.size(), Bytes(iv), iv.size());
    std::string plaintext;
    // MAC_AT_END takes the last 16 bytes as the tag, and THROW_EXCEPTION makes a mismatch throw,
    // which the catch turns into empty text.
    CryptoPP::AuthenticatedDecryptionFilter filter(
        cipher, new CryptoPP::StringSink(plaintext),
        CryptoPP::AuthenticatedDecryptionFilter::MAC_AT_END |
            CryptoPP::AuthenticatedDecryptionFilter::THROW_EXCEPTION,
        kTagSize);
    // The Redirector passes data to the filter without the source owning it, so the filter's
    // result can still be queried afterwards.
    CryptoPP::StringSource source(Bytes(sealed), sealed.size(), true, new CryptoPP::Redirector(filter));
    if (!filter.GetLastResult()) return {};
    // Unlike the other results, the plaintext is returned as raw bytes, not hex.
    return plaintext;
  } catch (...) {
    return {};
  }
}

bool RsaVerify(std::string_view signature, int signatureEncoding, int algorithm, std::string_view message,
               std::string_view modulus, std::string_view exponent, int keyEncoding) {
  try {
    const std::optional<std::string> n = DecodeKeyText(modulus, keyEncoding);
    const std::optional<std::string> e = DecodeKeyText(exponent, keyEncoding);
    if (!n || !e || n->empty() || e->empty()) return false;
    CryptoPP::RSA::PublicKey key;
    // Integer reads the bytes as a big-endian unsigned number. For example, the bytes 01 00 01
    // give an exponent of 65537.
    key.Initialize(CryptoPP::Integer(Bytes(*n), n->size()), CryptoPP::Integer(Bytes(*e), e->size()));
    // Level 0 checks the numbers themselves (odd modulus above 1, odd exponent between 1 and the
    // modulus), so a malformed key is refused before any arithmetic.
    if (!key.Validate(CryptoPP::NullRNG(), 0)) return false;
    // Any signature code other than 1 takes the signature as raw bytes.
    const std::string bytes = signatureEncoding == 1 ? HexDecode(signature) : std::string(signature);
    switch (algorithm) {
      case kSha1:
        return VerifyPkcs1<CryptoPP::SHA1>(key, message, bytes);
      case kSha256:
        return VerifyPkcs1<CryptoPP::SHA256>(key, message, bytes);
      case kSha384:
        return VerifyPkcs1<CryptoPP::SHA384>(key, message, bytes);
      case kSha512:
        return VerifyPkcs1<CryptoPP::SHA512>(key, message, bytes);
      default:
        return false;
    }
  } catch (...) {
    return false;
  }
}

int JwtAlgorithmFromName(std::string_view name) {
  if (name == "RS384") return 2;
  if (name == "RS512") return 3;
  // "RS256" and every unknown name both give 1.
  return 1;
}

}  // namespace velmora::pass_gate
