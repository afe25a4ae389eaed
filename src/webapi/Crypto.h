// The account client's cryptographic operations over byte strings: digests, HKDF, AES-GCM and RSA
// PKCS#1 v1.5 signature checks. Raw byte results are upper-case hexadecimal text. Nothing here
// throws: a failure gives empty text or false. No state; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::pass_gate {

// Digest codes.
enum HashAlgorithm : int { kSha1 = 0, kSha256 = 1, kSha384 = 2, kSha512 = 3 };

// How the modulus and exponent texts of an RSA public key are given; any other code reads as 0.
enum KeyTextEncoding : int { kKeyBytes = 0, kKeyHex = 1, kKeyBase64 = 2 };

// The digest of the bytes as upper-case hex (SHA-256: 64 characters); empty for an unknown code.
std::string HashHex(std::string_view text, int algorithm);

// HKDF (RFC 5869) with HMAC-SHA-256 over the bytes of the three texts as given, length bytes, as
// upper-case hex. Empty for a length of 0 or above 8160.
std::string HkdfSha256(std::string_view ikm, std::string_view salt, std::string_view info, int length);
std::string HkdfSha256Bytes(std::string_view ikm, std::string_view salt, std::string_view info, int length);
std::string HkdfSha256Bytes16(std::string_view ikm, std::string_view salt, std::string_view info);

// AES in GCM mode without additional data and with a 16-byte tag. The key (16, 24 or 32 bytes)
// and the IV (at least one byte) are hex texts. Encryption gives hex of ciphertext + tag; empty on
// failure.
std::string AesGcmEncrypt(std::string_view plaintext, std::string_view keyHex, std::string_view ivHex);
// The plaintext, only when the tag verifies; empty on any failure (tag, short input, key or IV).
std::string AesGcmDecrypt(std::string_view cipherHex, std::string_view keyHex, std::string_view ivHex);

// RSASSA-PKCS1-v1_5 verification with the digest of the algorithm code. The signature is bytes, or
// hex text when signatureEncoding is 1; modulus and exponent are big-endian unsigned numbers given
// by keyEncoding. True only when the signature verifies; false for a malformed key, a signature of
// the wrong length or an unknown digest code.
bool RsaVerify(std::string_view signature, int signatureEncoding, int algorithm, std::string_view message,
               std::string_view modulus, std::string_view exponent, int keyEncoding);

// "RS256" 1, "RS384" 2, "RS512" 3 (exact, case matters); any other name 1.
int JwtAlgorithmFromName(std::string_view name);

}  // namespace velmora::pass_gate
