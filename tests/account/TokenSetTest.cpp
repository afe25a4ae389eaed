// Identity-token checks, token answers, key sets and the refresh rule.
#include <gtest/gtest.h>

#include <chrono>

#include "account/AccountTestSupport.h"
#include "account/TokenManager.h"
#include "account/TokenSet.h"

namespace velmora::pass_gate {
namespace {

using test::B64;
using test::GoodHeader;
using test::GoodPayload;
using test::SharedSigner;
using test::TokenAnswer;

// Drives the identity-token checks of TokenSet::FromJson, the key-id readers, the key-set parser
// and store, and TokenManager's refresh rule through small tests. Accept wraps a signed identity
// token in a token answer and parses it against the shared test signer's public key for a chosen
// client id, so each test varies only the token. Signed and With build tokens from a good header
// and payload with one member changed or removed. Key-set tests start from cleared account data
// because ReplaceKeysFromJwks stores the map it keeps and KeysFromJson reads it back.
std::unique_ptr<TokenSet> Accept(const std::string& idToken, const std::string& clientId = "client-a") {
  return TokenSet::FromJson(test::TestIdentity(clientId), SharedSigner().PublicKey(),
                            TokenAnswer(idToken, 1700000000).dump());
}

std::string Signed(const nlohmann::json& header, const nlohmann::json& payload) {
  return SharedSigner().Sign(header, payload);
}

// Returns a copy of value with member name set, or erased when member is JSON null, so passing
// nullptr builds the "missing" cases. The value is taken by copy, so the good header and payload
// it starts from stay unchanged.
nlohmann::json With(nlohmann::json value, const std::string& name, nlohmann::json member) {
  if (member.is_null())
    value.erase(name);
  else
    value[name] = std::move(member);
  return value;
}

TEST(TokenSetTest, AcceptsAGoodAnswer) {
  const std::unique_ptr<TokenSet> set = Accept(Signed(GoodHeader(), GoodPayload()));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->accessToken, "access-1");
  EXPECT_EQ(set->refreshToken, "refresh-1");
  EXPECT_EQ(set->identityToken.StringClaim("sub"), "user-1");
  // The answer built for time 1700000000 gives an access-token expiry 3600 seconds later,
  // 1700003600 seconds after the clock's epoch.
  EXPECT_EQ(set->AccessTokenExpiry(),
            std::chrono::system_clock::time_point(std::chrono::seconds(1700000000 + 3600)));
}

TEST(TokenSetTest, RejectsBadIdentityTokensWithoutCrashing) {
  const std::string good = Signed(GoodHeader(), GoodPayload());
  // Flips the second-to-last signature character between A and B and keeps the last one. A final
  // base64 character can carry unused bits, so changing it might leave the decoded signature
  // intact.
  const std::string tamperedSignature =
      good.substr(0, good.size() - 2) + (good[good.size() - 2] == 'A' ? "B" : "A") + good.back();
  // Header and payload with no signature part; it is reused for the two-part case and for the
  // signature of other content.
  const std::string input = B64(GoodHeader().dump()) + "." + B64(GoodPayload().dump());
  const struct {
    const char* name;
    std::string token;
  } cases[] = {
      {"typ missing", Signed(With(GoodHeader(), "typ", nullptr), GoodPayload())},
      {"typ in other case", Signed(With(GoodHeader(), "typ", "jwt"), GoodPayload())},
      {"issuer without /", Signed(GoodHeader(), With(GoodPayload(), "iss", "https://auth.test"))},
      {"aud as a string", Signed(GoodHeader(), With(GoodPayload(), "aud", "client-a"))},
      {"aud without the client id", Signed(GoodHeader(), With(GoodPayload(), "aud", {"other", 7}))},
      {"aud missing", Signed(GoodHeader(), With(GoodPayload(), "aud", nullptr))},
      {"sub missing", Signed(GoodHeader(), With(GoodPayload(), "sub", nullptr))},
      {"exp missing", Signed(GoodHeader(), With(GoodPayload(), "exp", nullptr))},
      {"alg none, no signature",
       B64(With(GoodHeader(), "alg", "none").dump()) + "." + B64(GoodPayload().dump()) + "."},
      // An RS256 signature under a header that names another algorithm is still refused.
      {"alg none, RS256 signature", Signed(With(GoodHeader(), "alg", "none"), GoodPayload())},
      {"alg HS256, RS256 signature", Signed(With(GoodHeader(), "alg", "HS256"), GoodPayload())},
      {"bad signature", tamperedSignature},
      {"signature of other content", input + "." + good.substr(good.rfind('.') + 1).substr(0, 10)},
      {"bad base64 in header", "e30+." + B64(GoodPayload().dump()) + "." + good.substr(good.rfind('.') + 1)},
      {"bad base64 in signature", input + ".ab*cd"},
      {"one character group", "A." + B64(GoodPayload().dump()) + ".A"},
      {"header not JSON", B64("not json") + "." + B64(GoodPayload().dump()) + ".AAAA"},
      {"two parts only", input},
      {"empty", ""},
  };
  // Every case must yield a null set rather than throw or crash; the case name labels any failure.
  for (const auto& c : cases) {
    EXPECT_FALSE(Accept(c.token)) << c.name;
  }
}

TEST(TokenSetTest, OtherRsaDigestsVerifyAndAnEmptyClientIdSkipsTheAudience) {
  // RS384 and RS512 headers verify with the same key, unlike the none and HS256 headers refused
  // above.
  EXPECT_TRUE(Accept(Signed(With(GoodHeader(), "alg", "RS384"), GoodPayload())));
  EXPECT_TRUE(Accept(Signed(With(GoodHeader(), "alg", "RS512"), GoodPayload())));
  // A plain string aud is refused under client id client-a, but it passes here because an empty
  // client id skips the audience check.
  EXPECT_TRUE(Accept(Signed(GoodHeader(), With(GoodPayload(), "aud", "single")), ""));
}

TEST(TokenSetTest, RejectsIncompleteAnswers) {
  const std::string idToken = Signed(GoodHeader(), GoodPayload());
  const nlohmann::json good = TokenAnswer(idToken, 1700000000);
  // Each required member is tried both removed and as an empty string; either one rejects the
  // whole answer.
  for (const char* member : {"access_token", "expires_in", "id_token", "refresh_token", "token_type"}) {
    EXPECT_FALSE(TokenSet::FromJson(test::TestIdentity(), SharedSigner().PublicKey(),
                                    With(good, member, nullptr).dump()))
        << member;
    EXPECT_FALSE(
        TokenSet::FromJson(test::TestIdentity(), SharedSigner().PublicKey(), With(good, member, "").dump()))
        << member;
  }
  // token_type is compared case-sensitively: BEARER is refused and only Bearer is accepted.
  EXPECT_FALSE(TokenSet::FromJson(test::TestIdentity(), SharedSigner().PublicKey(),
                                  With(good, "token_type", "BEARER").dump()));
  EXPECT_TRUE(TokenSet::FromJson(test::TestIdentity(), SharedSigner().PublicKey(),
                                 With(good, "token_type", "Bearer").dump()));
  // Text that is not a JSON object gives no set, including empty text, bare null and a JSON
  // string.
  for (const char* text : {"", "[]", "{", "null", "\"x\""})
    EXPECT_FALSE(TokenSet::FromJson(test::TestIdentity(), SharedSigner().PublicKey(), text)) << text;
}

TEST(TokenSetTest, KeyIdsAreReadLeniently) {
  const std::string idToken = Signed(GoodHeader("abc"), GoodPayload());
  // The kid is read from the token header without verifying the signature.
  EXPECT_EQ(JwtHeaderKid(idToken), "abc");
  EXPECT_EQ(TokenTextKid(TokenAnswer(idToken, 1).dump()), "abc");
  // Unreadable input yields an empty kid instead of an error. That covers a missing or non-string
  // id_token and a token whose header part won't decode.
  for (const char* text : {"", "{}", "not json", "{\"id_token\": 5}", "{\"id_token\": \"***.x.y\"}"})
    EXPECT_EQ(TokenTextKid(text), "") << text;
}

TEST(TokenSetTest, KeySetKeepsOnlyRs256SigningKeys) {
  const RsaPublicKey key = SharedSigner().PublicKey();
  // Builds one key-set entry from the shared signer's modulus and exponent, so every entry holds a
  // usable key unless With changes it.
  const auto entry = [&](const char* kid, const char* alg, const char* use) {
    return nlohmann::json{{"kid", kid},
                          {"alg", alg},
                          {"use", use},
                          {"kty", "RSA"},
                          {"n", B64(key.modulus)},
                          {"e", B64(key.exponent)}};
  };
  const nlohmann::json set = {
      {"keys",
       {entry("good", "RS256", "sig"), entry("enc", "RS256", "enc"), entry("rs512", "RS512", "sig"),
        With(entry("noe", "RS256", "sig"), "e", nullptr), With(entry("badn", "RS256", "sig"), "n", "+++")}}};
  // Only the good entry survives out of five. enc is not a signing use, rs512 names another
  // algorithm, noe lacks the exponent and badn has an undecodable modulus.
  const KeyMap keys = ParseJwks(set.dump());
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.at("good"), key);
  // These all parse to an empty map: malformed sets, a keys member that is not an array, and a
  // top-level array.
  for (const char* text : {"", "{}", "{\"keys\": {}}", "{\"keys\": \"\"}", "[1]"})
    EXPECT_TRUE(ParseJwks(text).empty()) << text;
}

TEST(TokenSetTest, ReplacingTheKeyMapFromAKeySetTextStoresIt) {
  // Clears stored account data so KeysFromJson reads only what this test writes.
  test::ResetAccountData();
  const RsaPublicKey key = SharedSigner().PublicKey();
  const std::string goodSet =
      nlohmann::json{{"keys",
                      {{{"kid", "k1"}, {"alg", "RS256"}, {"use", "sig"}, {"kty", "RSA"}, {"n", B64(key.modulus)},
                        {"e", B64(key.exponent)}}}}}
          .dump();
  struct Case {
    std::string text;
    std::size_t keys;
  };
  const Case cases[] = {{goodSet, 1}, {"{\"keys\": []}", 0}, {"not json", 0}, {"", 0}};
  for (const Case& c : cases) {
    KeyMap keys = {{"old", key}};
    // The call reports success even for empty text or text that is not JSON; in those cases it
    // leaves and stores an empty map.
    EXPECT_TRUE(ReplaceKeysFromJwks("client-a", keys, c.text)) << c.text;
    EXPECT_EQ(keys.size(), c.keys) << c.text;  // the old key is gone whatever the text held
    // The map stored under client-a equals the map just replaced, so the store follows each call.
    EXPECT_EQ(KeysFromJson("client-a"), keys) << c.text;
  }
  // Starting from an empty map shows the key is filed under the entry's kid: k1 maps to the
  // signer's key.
  KeyMap keys;
  ASSERT_TRUE(ReplaceKeysFromJwks("client-a", keys, goodSet));
  EXPECT_EQ(keys.at("k1"), key);
}

TEST(TokenSetTest, RefreshIsDueWithFewerThanFiveWholeMinutesLeft) {
  using namespace std::chrono;
  const system_clock::time_point now = system_clock::now();
  const struct {
    system_clock::duration left;
    bool due;
  } cases[] = {{seconds(300), false},  {seconds(299), true}, {milliseconds(299999), true},
               {seconds(3600), false}, {seconds(0), true},   {seconds(-10), true}};
  // Refresh is due when fewer than 300 whole seconds remain. Exactly 300 s is not due but 299.999
  // s is, and an expiry at now or 10 s before it is due.
  for (const auto& c : cases)
    EXPECT_EQ(TokenManager::RefreshDue(now + c.left, now), c.due)
        << duration_cast<milliseconds>(c.left).count();
}

}  // namespace
}  // namespace velmora::pass_gate
