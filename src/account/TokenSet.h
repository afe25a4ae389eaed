// An accepted token answer of the authorisation server, the identity-token check, the key-id
// readers, the key-set reader and the stored forms of tokens and signing keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "webapi/AppIdentity.h"
#include "webapi/DecodedJwt.h"

namespace velmora::pass_gate {

// An RSA public key: the big-endian bytes of its modulus and exponent.
struct RsaPublicKey {
  std::string modulus;
  std::string exponent;
  bool operator==(const RsaPublicKey&) const = default;
};
using KeyMap = std::unordered_map<std::string, RsaPublicKey>;

struct TokenSet {
  std::string accessToken;
  std::chrono::system_clock::time_point creationTime;
  std::int64_t lifetimeSeconds = 0;
  std::string refreshToken;
  DecodedJwt identityToken;

  // The token JSON text checked against the key: every member present, "token_type" "Bearer" or
  // "bearer", the identity token verified (VerifyJwt), its "iss" the authorisation server address
  // followed by "/", and, when the identity has a client id, an "aud" array naming it. None on
  // any failure; never throws.
  static std::unique_ptr<TokenSet> FromJson(const AppIdentity& identity, const RsaPublicKey& key,
                                            const std::string& text);
  // Creation time plus lifetime.
  std::chrono::system_clock::time_point AccessTokenExpiry() const;
};

// Decodes and checks an identity token: three base64url parts, a header with "typ" "JWT" and an
// "alg" of RS256, RS384 or RS512 (any other, "none" and HS256 included, is refused), and an RSA
// PKCS#1 v1.5 signature that verifies with the key. {"header", "payload"} or null; never throws.
nlohmann::json VerifyJwt(const std::string& token, const RsaPublicKey& key);

// The "kid" of a token's header; empty when there is none or the token is malformed.
std::string JwtHeaderKid(const std::string& token);
// The "kid" of the header of the "id_token" of a token JSON text.
std::string TokenTextKid(const std::string& text);

// The usable keys of a JSON Web Key Set: RSA keys for RS256 signatures; malformed entries are
// skipped.
KeyMap ParseJwks(const std::string& text);
// The keys stored in the client's TOKEN_KEYS entry.
KeyMap KeysFromJson(const std::string& clientId);
// Writes the keys as the client's TOKEN_KEYS entry.
bool KeysToJson(const std::string& clientId, const KeyMap& keys);
// Replaces `keys` by the usable keys of the key-set text (ParseJwks; a malformed text gives no
// keys) and writes them as the client's TOKEN_KEYS entry; KeysToJson's answer.
bool ReplaceKeysFromJwks(const std::string& clientId, KeyMap& keys, const std::string& keySetText);

}  // namespace velmora::pass_gate
