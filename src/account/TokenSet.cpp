// Checking token answers and identity tokens, and the stored forms of tokens and keys.
#include "account/TokenSet.h"

#include <stdexcept>

#include "account/JsonText.h"
#include "account/SessionStore.h"
#include "webapi/Crypto.h"
#include "webapi/TextConversion.h"

namespace velmora::pass_gate {

namespace {

// Base64url that is not base64url reads as no bytes, never as an exception.
bool DecodeBase64Url(std::string_view text, std::string& bytes) {
  // Any std::exception from Base64UrlDecode is turned into false with an emptied output, so
  // malformed token parts and key members become a plain refusal for the callers in this file
  // instead of an exception.
  try {
    bytes = Base64UrlDecode(text);
    return true;
  } catch (const std::exception&) {
    bytes.clear();
    return false;
  }
}

// Bad base64url gives null at once; decoded bytes are handed to ParseJsonOrNull, and both the
// header and the payload of a token go through this path.
nlohmann::json DecodeJsonPart(std::string_view part) {
  std::string bytes;
  if (!DecodeBase64Url(part, bytes)) return nullptr;
  return ParseJsonOrNull(bytes);
}

// An exact, case-sensitive compare: "rs256" is refused as well as any name outside these three.
bool IsRsaAlgorithm(const std::string& name) { return name == "RS256" || name == "RS384" || name == "RS512"; }

}  // namespace

nlohmann::json VerifyJwt(const std::string& token, const RsaPublicKey& key) {
  // The token is cut at its first two dots: for "h.p.s" first is 1 and second is 3, so the header
  // is [0,1), the payload starts at 2 with length 3-1-1 = 1, and the signature is everything after
  // 3, further dots included.
  const std::size_t first = token.find('.');
  if (first == std::string::npos) return nullptr;
  const std::size_t second = token.find('.', first + 1);
  if (second == std::string::npos) return nullptr;
  nlohmann::json header = DecodeJsonPart(std::string_view(token).substr(0, first));
  nlohmann::json payload = DecodeJsonPart(std::string_view(token).substr(first + 1, second - first - 1));
  if (ReadText(header, "typ") != "JWT") return nullptr;
  const std::string algorithm = ReadText(header, "alg");
  if (!IsRsaAlgorithm(algorithm)) return nullptr;
  std::string signature;
  // An empty signature is refused before any RSA work is done.
  if (!DecodeBase64Url(std::string_view(token).substr(second + 1), signature) || signature.empty())
    return nullptr;
  // The signed input is the header and payload text exactly as received, up to but not including
  // the second dot; the header's "alg" picks the hash through JwtAlgorithmFromName.
  if (!RsaVerify(signature, 0, JwtAlgorithmFromName(algorithm), std::string_view(token).substr(0, second),
                 key.modulus, key.exponent, kKeyBytes))
    return nullptr;
  return nlohmann::json{{"header", std::move(header)}, {"payload", std::move(payload)}};
}

// The caller chooses the key; TokenManager looks it up by the kid in the identity token's header.
std::unique_ptr<TokenSet> TokenSet::FromJson(const AppIdentity& identity, const RsaPublicKey& key,
                                             const std::string& text) {
  // "access_token_creation_date" is not part of a server answer: StoreVerifiedTokens stamps it
  // before calling here, so an unstamped answer is refused by this presence check.
  const nlohmann::json answer = ParseJsonOrNull(text);
  for (const char* name : {"access_token", "access_token_creation_date", "expires_in", "id_token",
                           "refresh_token", "token_type"}) {
    if (!HasValue(answer, name)) return nullptr;
  }
  const std::string tokenType = ReadText(answer, "token_type");
  // Only these two spellings pass; "BEARER" is refused.
  if (tokenType != "Bearer" && tokenType != "bearer") return nullptr;

  const std::string idToken = ReadText(answer, "id_token");
  nlohmann::json decoded = VerifyJwt(idToken, key);
  if (!HasValue(decoded, "header") || !HasValue(decoded, "payload")) return nullptr;
  const nlohmann::json& header = decoded["header"];
  const nlohmann::json& payload = decoded["payload"];
  for (const char* name : {"alg", "typ"}) {
    if (!HasValue(header, name)) return nullptr;
  }
  for (const char* name : {"exp", "iat", "iss", "sub"}) {
    if (!HasValue(payload, name)) return nullptr;
  }
  // The issuer must be the server address plus exactly one "/": for an address "X" only "X/"
  // passes.
  if (ReadText(payload, "iss") != identity.AuthServerUrl() + "/") return nullptr;
  // An empty client id skips the audience check; otherwise "aud" must be an array (a lone string
  // is refused) holding at least one string equal to the client id, and non-string elements are
  // passed over.
  if (!identity.ClientId().empty()) {
    const auto audience = payload.find("aud");
    if (audience == payload.end() || !audience->is_array()) return nullptr;
    bool named = false;
    for (const nlohmann::json& element : *audience) {
      named = named || (element.is_string() && element.get_ref<const std::string&>() == identity.ClientId());
    }
    if (!named) return nullptr;
  }

  auto set = std::make_unique<TokenSet>();
  set->accessToken = ReadText(answer, "access_token");
  const std::int64_t created = ReadNumber(answer, "access_token_creation_date");
  // A creation time outside 0 to 100'000'000'000 seconds refuses the whole set, as does such a
  // lifetime below.
  if (created < 0 || created > 100'000'000'000LL) return nullptr;
  set->creationTime = std::chrono::system_clock::time_point(std::chrono::seconds(created));
  set->lifetimeSeconds = ReadNumber(answer, "expires_in");
  if (set->lifetimeSeconds < 0 || set->lifetimeSeconds > 100'000'000'000LL) return nullptr;
  set->refreshToken = ReadText(answer, "refresh_token");
  set->identityToken = DecodedJwt(idToken, std::move(decoded));
  return set;
}

// Both parts were range-checked in FromJson; a creation at 1000 s with a lifetime of 3600 gives an
// expiry at 4600 s.
std::chrono::system_clock::time_point TokenSet::AccessTokenExpiry() const {
  return creationTime + std::chrono::seconds(lifetimeSeconds);
}

// Only the header is decoded and nothing is verified: the kid serves only to pick the key that
// FromJson verifies with later.
std::string JwtHeaderKid(const std::string& token) {
  const std::size_t first = token.find('.');
  if (token.empty() || first == std::string::npos) return {};
  return ReadText(DecodeJsonPart(std::string_view(token).substr(0, first)), "kid");
}

// An empty text returns before any parsing; TokenManager reads the resulting empty kid as no
// usable session.
std::string TokenTextKid(const std::string& text) {
  if (text.empty()) return {};
  return JwtHeaderKid(ReadText(ParseJsonOrNull(text), "id_token"));
}

KeyMap ParseJwks(const std::string& text) {
  KeyMap keys;
  const nlohmann::json set = ParseJsonOrNull(text);
  // A text without a "keys" array gives an empty map.
  if (!HasValue(set, "keys") || !set["keys"].is_array()) return keys;
  for (const nlohmann::json& element : set["keys"]) {
    bool complete = true;
    for (const char* name : {"alg", "kid", "kty", "use", "n", "e"})
      complete = complete && HasValue(element, name);
    // An entry needs all six members and is kept only as an RSA key for RS256 signing; anything
    // else is skipped, not treated as an error.
    if (!complete || ReadText(element, "kty") != "RSA" || ReadText(element, "alg") != "RS256" ||
        ReadText(element, "use") != "sig")
      continue;
    RsaPublicKey key;
    if (!DecodeBase64Url(ReadText(element, "n"), key.modulus) ||
        !DecodeBase64Url(ReadText(element, "e"), key.exponent) || key.modulus.empty() || key.exponent.empty())
      continue;
    // A repeated kid keeps the entry that comes last in the array.
    keys[ReadText(element, "kid")] = std::move(key);
  }
  return keys;
}

// The stored form differs from a key set: a "public_keys" array whose entries carry "kid",
// "modulus" and "exponent", as KeysToJson writes them.
KeyMap KeysFromJson(const std::string& clientId) {
  KeyMap keys;
  const nlohmann::json stored = ParseJsonOrNull(SessionStore::LoadTokenKeys(clientId));
  if (!stored.is_object() || !stored.contains("public_keys") || !stored["public_keys"].is_array())
    return keys;
  for (const nlohmann::json& element : stored["public_keys"]) {
    const std::string kid = ReadText(element, "kid");
    RsaPublicKey key;
    // An empty kid, undecodable parts or an empty modulus or exponent skip the entry; a repeated
    // kid keeps the last one.
    if (kid.empty() || !DecodeBase64Url(ReadText(element, "modulus"), key.modulus) ||
        !DecodeBase64Url(ReadText(element, "exponent"), key.exponent) || key.modulus.empty() ||
        key.exponent.empty())
      continue;
    keys[kid] = std::move(key);
  }
  return keys;
}

bool KeysToJson(const std::string& clientId, const KeyMap& keys) {
  nlohmann::json list = nlohmann::json::array();
  // KeyMap is an unordered_map, so the order of the stored list can differ from one write to the
  // next.
  for (const auto& [kid, key] : keys) {
    list.push_back({{"exponent", Base64Encode(key.exponent, 0, 0, 1)},
                    {"kid", kid},
                    {"modulus", Base64Encode(key.modulus, 0, 0, 1)}});
  }
  return SessionStore::SaveTokenKeys(clientId, JsonText(nlohmann::json{{"public_keys", std::move(list)}}));
}

// The caller's map is replaced before the write, so it holds the new keys even when SaveTokenKeys
// fails.
bool ReplaceKeysFromJwks(const std::string& clientId, KeyMap& keys, const std::string& keySetText) {
  keys = ParseJwks(keySetText);
  return KeysToJson(clientId, keys);
}

}  // namespace velmora::pass_gate
