// The account-service stand-in through the client's own requests and checks: sign-in code,
// code exchange with PKCE, identity token and key set, user info, event, refresh, device sign-in,
// and the faults a test can ask for.
#include <gtest/gtest.h>

#include <string>

#include "webapi/AccountServiceSuite.h"
#include "webapi/AccountText.h"
#include "webapi/Crypto.h"
#include "webapi/TextConversion.h"
#include "webapi/WebApiRequest.h"

namespace velmora::pass_gate::internal {
namespace {

using test::IgnoreResponse;
using test::kStandInClientId;

// The port of the client's local redirect listener. It goes into every redirect URI built here, so
// a token request that names another port (41402 below) no longer matches the sign-in.
const int kListenerPort = 41401;

class AccountStandInTest : public test::AccountServiceSuite {
 protected:
  // The PKCE pair of a sign-in: verifier and S256 challenge.
  static std::pair<std::string, std::string> Pkce() {
    // A fixed verifier gives the same pair in every test, so codes from several sign-ins within
    // one test all pair with it.
    const std::string verifier = Base64UrlEncode("Ab3dEf6hIj9kLm2oPq5sTu8wXy1zAb4d", 1, 0);
    // The S256 challenge is the base64url text of the raw SHA-256 digest. HashHex gives hex, and
    // HexDecode turns that back into the 32 digest bytes before encoding.
    return {verifier, Base64UrlEncode(HexDecode(HashHex(verifier, kSha256)), 0, 0)};
  }

  // Signs the test user in as the browser would; gives the code from the redirect, or the whole
  // answer when there is no code.
  static std::string SignIn(const std::string& challenge, const std::string& nonce,
                            const std::string& state = "st4te") {
    // The authorisation address as a browser would open it. Scope and redirect URI are
    // percent-encoded, but state and nonce are inserted as they are, so callers pass only
    // unreserved characters.
    const std::string address =
        sOrigin + "/oauth2/auth?response_type=code&client_id=" + UrlEncode(kStandInClientId) +
        "&scope=" + UrlEncode("openid offline products:write") + "&state=" + state + "&nonce=" + nonce +
        "&redirect_uri=" + UrlEncode("http://localhost:" + std::to_string(kListenerPort) + "/authorise") +
        "&code_challenge=" + challenge + "&code_challenge_method=S256";
    const std::string answer = Send(nlohmann::json{{"sign_in", address}}.dump());
    const std::string prefix = "302 http://localhost:" + std::to_string(kListenerPort) + "/authorise?code=";
    // Anything other than a redirect carrying a code, such as a 400 answer or a redirect with
    // error=, is returned whole for the test to inspect. A code never contains a space, which is
    // how callers tell the two apart.
    if (answer.rfind(prefix, 0) != 0) return answer;
    // The code runs up to the first '&'. The rest of the location must be exactly the state that
    // was sent, which checks that the state comes back unchanged.
    const std::size_t end = answer.find('&', prefix.size());
    EXPECT_EQ(answer.substr(end), "&state=" + state);
    return answer.substr(prefix.size(), end - prefix.size());
  }

  // Redeems a code at the token endpoint. Perform gets an empty access token because this request
  // carries none, and the response is returned whether or not it succeeded.
  static Response Exchange(const std::string& code, const std::string& verifier, const std::string& nonce) {
    WebApiCodeFlowTokenRequest request(sOrigin, kStandInClientId, code, verifier, nonce, kListenerPort,
                                       &IgnoreResponse);
    request.Perform("");
    return request.GetResponse();
  }

  // The identity token decoded and checked against the stand-in's key set, as the client does.
  static DecodedJwt CheckedIdentity(const std::string& idToken) {
    // A JWT is three base64url parts joined by dots. The signature is checked over the first two
    // parts exactly as they appear, including the dot between them.
    const std::size_t first = idToken.find('.');
    const std::size_t second = idToken.find('.', first + 1);
    EXPECT_NE(second, std::string::npos);
    const nlohmann::json header = nlohmann::json::parse(Base64UrlDecode(idToken.substr(0, first)));
    const nlohmann::json payload =
        nlohmann::json::parse(Base64UrlDecode(idToken.substr(first + 1, second - first - 1)));
    EXPECT_EQ(header["typ"], "JWT");
    EXPECT_EQ(header["alg"], "RS256");
    // The issuer is the origin plus a trailing slash, and the audience is a one-element array
    // holding the client id.
    EXPECT_EQ(payload["iss"], sOrigin + "/");
    EXPECT_EQ(payload["aud"], nlohmann::json::array({kStandInClientId}));

    // The key set is fetched anew for each token checked.
    WebApiGetJWKSetRequest keys(sOrigin, &IgnoreResponse);
    keys.Perform("");
    EXPECT_TRUE(keys.GetResponse().IsSuccess());
    const nlohmann::json keySet = nlohmann::json::parse(keys.GetResponse().Body());
    bool verified = false;
    for (const auto& key : keySet["keys"]) {
      // Only an RSA signing key whose kid matches the token header is tried. If no key matches,
      // verified stays false.
      if (key["kid"] != header["kid"] || key["kty"] != "RSA" || key["use"] != "sig") continue;
      // Signature, modulus and exponent are all decoded from base64url to raw bytes, hence
      // kKeyBytes. The digest comes from the header's alg.
      verified = RsaVerify(Base64UrlDecode(idToken.substr(second + 1)), 0,
                           JwtAlgorithmFromName(header["alg"].get<std::string>()), idToken.substr(0, second),
                           Base64UrlDecode(key["n"].get<std::string>()),
                           Base64UrlDecode(key["e"].get<std::string>()), kKeyBytes);
    }
    // An unverified token yields a DecodedJwt with a null value, which the tests read as a failed
    // signature check.
    return DecodedJwt(idToken,
                      verified ? nlohmann::json{{"header", header}, {"payload", payload}} : nlohmann::json());
  }
};

// The whole code flow in order: sign-in, exchange, identity check, single use of the code, user
// info, event, then refresh-token rotation.
TEST_F(AccountStandInTest, SignInExchangeUserInfoEventAndRefresh) {
  const auto [verifier, challenge] = Pkce();
  const std::string nonce = "n0nce-_abcde";
  const std::string code = SignIn(challenge, nonce);
  ASSERT_EQ(code.find(' '), std::string::npos) << code;
  EXPECT_EQ(UrlEncode(code), code) << "codes are made of unreserved characters";

  const Response exchanged = Exchange(code, verifier, nonce);
  ASSERT_TRUE(exchanged.IsSuccess()) << exchanged.ErrorText();
  const nlohmann::json tokens = nlohmann::json::parse(exchanged.Body());
  for (const char* member : {"access_token", "expires_in", "id_token", "refresh_token", "token_type"}) {
    EXPECT_TRUE(tokens.contains(member)) << member;
  }
  const DecodedJwt identity = CheckedIdentity(tokens["id_token"]);
  ASSERT_FALSE(identity.Value().is_null()) << "the identity token verifies with the published key";
  // A separate request built with the same nonce, used only to run the client's own response check
  // on the identity.
  WebApiCodeFlowTokenRequest nonceCheck(sOrigin, kStandInClientId, code, verifier, nonce, kListenerPort,
                                        &IgnoreResponse);
  EXPECT_TRUE(nonceCheck.ValidateResponse(&identity));

  // Redeeming the same code with the same verifier and nonce a second time must fail.
  EXPECT_EQ(Exchange(code, verifier, nonce).Status(), 400) << "a code is used once";

  const std::string access = tokens["access_token"];
  WebApiUserInfoRequest userInfo(sOrigin, &IgnoreResponse);
  userInfo.Perform(access);
  ASSERT_TRUE(userInfo.GetResponse().IsSuccess()) << userInfo.GetResponse().ErrorText();
  EXPECT_TRUE(userInfo.ValidateResponse(&identity));
  EXPECT_EQ(nlohmann::json::parse(userInfo.GetResponse().Body())["email"], "tester@example.com");

  // Uses the same bearer token from the exchange as the user-info request.
  WebApiSendUserDetailsRefreshedEventForSoftwareRequest event(sOrigin, "RWS", &IgnoreResponse);
  event.Perform(access);
  EXPECT_TRUE(event.GetResponse().IsSuccess()) << event.GetResponse().ErrorText();

  WebApiAccessTokenRefreshRequest refresh(sOrigin, kStandInClientId, tokens["refresh_token"],
                                          &IgnoreResponse);
  refresh.Perform("");
  ASSERT_TRUE(refresh.GetResponse().IsSuccess()) << refresh.GetResponse().ErrorText();
  const nlohmann::json renewed = nlohmann::json::parse(refresh.GetResponse().Body());
  // A refresh issues both a new refresh token and a new identity token, and the new identity token
  // must also verify.
  EXPECT_NE(renewed["refresh_token"], tokens["refresh_token"]);
  EXPECT_NE(renewed["id_token"], tokens["id_token"]);
  EXPECT_FALSE(CheckedIdentity(renewed["id_token"]).Value().is_null());
  // Once rotated, the first refresh token must be refused.
  WebApiAccessTokenRefreshRequest again(sOrigin, kStandInClientId, tokens["refresh_token"], &IgnoreResponse);
  again.Perform("");
  EXPECT_EQ(again.GetResponse().Status(), 400) << "the old refresh token was replaced";
}

// Each case signs in afresh, because a redeemed code can't be reused, and changes one thing: the
// verifier, the redirect port or the client id.
TEST_F(AccountStandInTest, CodeExchangeChecksVerifierRedirectAndClient) {
  const auto [verifier, challenge] = Pkce();
  // One extra character in the verifier no longer hashes to the challenge.
  EXPECT_EQ(Exchange(SignIn(challenge, "nonce"), verifier + "x", "nonce").Status(), 400);

  WebApiCodeFlowTokenRequest otherPort(sOrigin, kStandInClientId, SignIn(challenge, "nonce"), verifier,
                                       "nonce", 41402, &IgnoreResponse);
  otherPort.Perform("");
  EXPECT_EQ(otherPort.GetResponse().Status(), 400);

  WebApiCodeFlowTokenRequest otherClient(sOrigin, "someone-else", SignIn(challenge, "nonce"), verifier,
                                         "nonce", kListenerPort, &IgnoreResponse);
  otherClient.Perform("");
  // A wrong client is refused as an authentication failure (401) rather than a bad request. The
  // error JSON arrives in ErrorText, not Body.
  EXPECT_EQ(otherClient.GetResponse().Status(), 401);
  EXPECT_EQ(nlohmann::json::parse(otherClient.GetResponse().ErrorText())["error"], "invalid_client");
}

// Each faults command replaces the list set before it, so faults don't pile up within the test.
// SetUp clears them before the next test.
TEST_F(AccountStandInTest, FaultsChosenPerTest) {
  const auto [verifier, challenge] = Pkce();
  Send("{\"faults\": [\"deny-sign-in\"]}");
  // The hard-coded 41401 matches kListenerPort. On denial the redirect carries error=access_denied
  // in place of a code.
  EXPECT_EQ(SignIn(challenge, "nonce").rfind("302 http://localhost:41401/authorise?error=access_denied&", 0),
            0u);

  Send("{\"faults\": [\"refuse-code\"]}");
  const Response refused = Exchange(SignIn(challenge, "nonce"), verifier, "nonce");
  EXPECT_EQ(refused.Status(), 400);
  EXPECT_EQ(nlohmann::json::parse(refused.ErrorText())["error"], "invalid_grant");

  Send("{\"faults\": [\"wrong-nonce\"]}");
  const Response wrongNonce = Exchange(SignIn(challenge, "nonce"), verifier, "nonce");
  ASSERT_TRUE(wrongNonce.IsSuccess());
  const DecodedJwt identity = CheckedIdentity(nlohmann::json::parse(wrongNonce.Body())["id_token"]);
  // The code "c" is never sent. Only ValidateResponse runs, comparing the token's nonce with
  // "nonce".
  WebApiCodeFlowTokenRequest check(sOrigin, kStandInClientId, "c", verifier, "nonce", kListenerPort,
                                   &IgnoreResponse);
  // The token still verifies but must fail the client's check because its nonce differs.
  EXPECT_FALSE(check.ValidateResponse(&identity));

  Send("{\"faults\": [\"bad-signature\"]}");
  const Response badSignature = Exchange(SignIn(challenge, "nonce"), verifier, "nonce");
  EXPECT_TRUE(CheckedIdentity(nlohmann::json::parse(badSignature.Body())["id_token"]).Value().is_null());

  Send("{\"faults\": [\"expired-token\"]}");
  WebApiUserInfoRequest expired(sOrigin, &IgnoreResponse);
  // Under expired-token every access token is refused with 401 token_expired, including this
  // made-up one.
  expired.Perform("whatever");
  EXPECT_EQ(expired.GetResponse().Status(), 401);
  EXPECT_EQ(nlohmann::json::parse(expired.GetResponse().ErrorText())["error"], "token_expired");

  // An unknown fault name is answered with a line starting "error " rather than "ok".
  EXPECT_EQ(Send("{\"faults\": [\"no-such-fault\"]}").rfind("error ", 0), 0u);
  // The user command swaps the signed-in user. SetUp's reset restores the default user for later
  // tests.
  EXPECT_EQ(Send("{\"user\": {\"sub\": \"user-2\", \"email\": \"second@example.com\"}}"), "ok");
  Send("{\"faults\": []}");
  // With faults cleared, the next sign-in issues tokens for the new user, which shows in the sub
  // claim.
  const Response second = Exchange(SignIn(challenge, "n"), verifier, "n");
  const DecodedJwt secondIdentity = CheckedIdentity(nlohmann::json::parse(second.Body())["id_token"]);
  EXPECT_EQ(secondIdentity.StringClaim("sub"), "user-2");
}

// Each refused authorisation must be answered with a 400 line, never with a redirect to the given
// URI.
TEST_F(AccountStandInTest, RefusedSignInRequestsAreNotRedirected) {
  const auto [verifier, challenge] = Pkce();
  // A redirect URI outside localhost.
  const std::string wrongRedirect = Send(nlohmann::json{
      {"sign_in", sOrigin + "/oauth2/auth?response_type=code&client_id=" + std::string(kStandInClientId) +
                      "&state=s&nonce=n&code_challenge=" + challenge +
                      "&code_challenge_method=S256"
                      "&redirect_uri=https%3A%2F%2Fevil.example%2F"}}
                                             .dump());
  EXPECT_EQ(wrongRedirect.rfind("400 ", 0), 0u) << wrongRedirect;
  // S256 is accepted elsewhere in this suite; here the plain method must be refused.
  const std::string plainMethod =
      Send(nlohmann::json{{"sign_in", "response_type=code&client_id=" + std::string(kStandInClientId) +
                                          "&state=s&nonce=n&code_challenge=c"
                                          "&code_challenge_method=plain"
                                          "&redirect_uri=http%3A%2F%2Flocalhost%3A1%2Fauthorise"}}
               .dump());
  EXPECT_EQ(plainMethod.rfind("400 ", 0), 0u) << plainMethod;
}

// Device flow: request a user code, then poll the token endpoint with the device code.
TEST_F(AccountStandInTest, DeviceSignIn) {
  WebApiDeviceFlowUserCodeRequest userCode(sOrigin, kStandInClientId, &IgnoreResponse);
  userCode.Perform("");
  ASSERT_TRUE(userCode.GetResponse().IsSuccess()) << userCode.GetResponse().ErrorText();
  const nlohmann::json answer = nlohmann::json::parse(userCode.GetResponse().Body());
  EXPECT_FALSE(answer["user_code"].get<std::string>().empty());
  // A polling interval of one second.
  EXPECT_EQ(answer["interval"], 1);

  WebApiDeviceFlowTokenRequest pending(sOrigin, kStandInClientId, answer["device_code"], 0, &IgnoreResponse);
  pending.Perform("");
  // The first poll finds the sign-in pending. The same device code is granted on the second poll.
  EXPECT_EQ(pending.GetResponse().Status(), 400);
  EXPECT_EQ(nlohmann::json::parse(pending.GetResponse().ErrorText())["error"], "authorization_pending");
  WebApiDeviceFlowTokenRequest granted(sOrigin, kStandInClientId, answer["device_code"], 0, &IgnoreResponse);
  granted.Perform("");
  ASSERT_TRUE(granted.GetResponse().IsSuccess()) << granted.GetResponse().ErrorText();
  EXPECT_FALSE(
      CheckedIdentity(nlohmann::json::parse(granted.GetResponse().Body())["id_token"]).Value().is_null());
}

}  // namespace
}  // namespace velmora::pass_gate::internal
