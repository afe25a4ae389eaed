// What each request class sends, its body encoding and its answer checks (no network).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "webapi/AccountServiceSuite.h"
#include "webapi/CurlTransport.h"
#include "webapi/WebApiRequest.h"

namespace velmora::pass_gate::internal {
namespace {

using test::IgnoreResponse;
using Lines = std::vector<std::string>;
// Base address passed to the request constructors; each expected URL in the cases appends a fixed
// path to it, so a changed base changes every expectation at once.
const std::string kBase = "https://pass.example";

// A request whose body parameters the test chooses.
class ParameterRequest : public WebApiRequest {
 public:
  // Posts to a fixed URL with no headers, so in the tests that use it only EncodeBody varies with
  // the chosen format and parameter list.
  ParameterRequest(BodyFormat format, BodyParameterList parameters)
      : WebApiRequest(&IgnoreResponse), mFormat(format), mParameters(std::move(parameters)) {}
  HttpMethod Method() const override { return HttpMethod::Post; }
  std::string Url() const override { return "https://pass.example/x"; }
  Lines Headers(const std::string&) const override { return {}; }
  BodyFormat BodyEncoding() const override { return mFormat; }
  BodyParameterList BodyParameters() const override { return mParameters; }

 private:
  BodyFormat mFormat;
  BodyParameterList mParameters;
};

// Each case pairs a built request with its expected method, URL, headers for the access token
// "ACCESS", encoded body and two flags; in the cases the token-endpoint requests (code flow,
// refresh, device token) never follow redirects and do update tokens, while the rest do the
// reverse. Worked encoding: port 41401 becomes redirect_uri
// http%3A%2F%2Flocalhost%3A41401%2Fauthorise, "client 1" becomes client%201, "~" stays as is, and
// refresh token "r/t+" becomes r%2Ft%2B.
TEST(WebApiRequestTest, RequestClassesSendTheirMethodAddressHeadersAndBody) {
  // A poll time of zero lies in the past, so the device token case passes the IsReady check below
  // like every other case.
  const std::int64_t now = 0;
  const struct {
    std::unique_ptr<WebApiRequest> request;
    HttpMethod method;
    std::string url;
    Lines headers;
    std::string body;
    bool followsRedirects, updatesTokens;
  } cases[] = {
      {std::make_unique<WebApiCodeFlowTokenRequest>(kBase, "client 1", "c0de~", "verifier", "nonce", 41401,
                                                    &IgnoreResponse),
       HttpMethod::Post,
       kBase + "/oauth2/token",
       {},
       "grant_type=authorization_code&code=c0de~&redirect_uri=http%3A%2F%2Flocalhost%3A41401%2Fauthorise"
       "&client_id=client%201&code_verifier=verifier",
       false,
       true},
      {std::make_unique<WebApiAccessTokenRefreshRequest>(kBase, "client", "r/t+", &IgnoreResponse),
       HttpMethod::Post,
       kBase + "/oauth2/token",
       {},
       "grant_type=refresh_token&refresh_token=r%2Ft%2B&client_id=client&scope=openid%20offline%20products%"
       "3Awrite",
       false,
       true},
      {std::make_unique<WebApiGetJWKSetRequest>(kBase, &IgnoreResponse),
       HttpMethod::Get,
       kBase + "/.well-known/jwks.json",
       {"Accept: application/json"},
       "",
       true,
       false},
      {std::make_unique<WebApiUserInfoRequest>(kBase, &IgnoreResponse),
       HttpMethod::Get,
       kBase + "/userinfo",
       {"Authorization: Bearer ACCESS"},
       "",
       true,
       false},
      {std::make_unique<WebApiDownloadFileRequest>("https://cdn.example/p.png?v=2", &IgnoreResponse),
       HttpMethod::Get,
       "https://cdn.example/p.png?v=2",
       {},
       "",
       true,
       false},
      {std::make_unique<WebApiSendUserDetailsRefreshedEventForSoftwareRequest>("https://api.example", "RWS-1",
                                                                               &IgnoreResponse),
       HttpMethod::Post,
       "https://api.example/v1/events",
       {"Authorization: Bearer ACCESS", "Content-Type: application/json"},
       "{\n    \"pass_gate_did_refresh_user_info\": {\n        \"software\": {\n            \"sku\": "
       "\"RWS-1\"\n"
       "        }\n    }\n}",
       true,
       false},
      {std::make_unique<WebApiDeviceFlowUserCodeRequest>(kBase, "client", &IgnoreResponse),
       HttpMethod::Post,
       kBase + "/oauth2/device_authorization",
       {},
       "client_id=client&scope=openid%20offline%20products%3Awrite",
       true,
       false},
      {std::make_unique<WebApiDeviceFlowTokenRequest>(kBase, "client", "dev ice", now, &IgnoreResponse),
       HttpMethod::Post,
       kBase + "/oauth2/device_token",
       {},
       "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dev%20ice&client_id="
       "client",
       false,
       true},
  };
  for (const auto& c : cases) {
    // Failures are labelled by URL; the code flow and refresh cases share the token URL, so their
    // body expectation tells them apart.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(c.request->Method(), c.method);
    EXPECT_EQ(c.request->Url(), c.url);
    // The access token argument is copied verbatim after "Bearer " in the cases that expect an
    // Authorization line.
    EXPECT_EQ(c.request->Headers("ACCESS"), c.headers);
    EXPECT_EQ(c.request->EncodeBody(), c.body);
    EXPECT_EQ(c.request->FollowRedirects(), c.followsRedirects);
    EXPECT_EQ(c.request->UpdatesTokens(), c.updatesTokens);
    EXPECT_FALSE(c.request->IsLogout());
    EXPECT_TRUE(c.request->IsReady());
    // No request here has been performed, so each still holds the initial response whose error
    // text is "Not executed".
    EXPECT_EQ(c.request->GetResponse().ErrorText(), "Not executed");
  }
}

// An empty access token does not suppress the header; the line keeps its trailing space after
// "Bearer".
TEST(WebApiRequestTest, SignedOutUserInfoStillSendsTheBearerLine) {
  const WebApiUserInfoRequest request(kBase, &IgnoreResponse);
  EXPECT_EQ(request.Headers(""), Lines{"Authorization: Bearer "});
}

// Form bodies keep only string values and Json bodies keep strings and objects; numbers and
// booleans are dropped by both, and keys come out sorted (a, b, o, u) whatever the input order.
TEST(WebApiRequestTest, FormAndJsonBodiesKeepOnlyTheirValueKinds) {
  const BodyParameterList parameters = {{"a", "x y"}, {"n", 5},    {"o", {{"k", "v"}}},
                                        {"b", "&="},  {"t", true}, {"u", "\xC3\xA9"}};
  EXPECT_EQ(ParameterRequest(BodyFormat::Form, parameters).EncodeBody(), "a=x%20y&b=%26%3D&u=%C3%A9");
  // The number is dropped even though its key sorts after "a" and a string with the same text is
  // kept.
  EXPECT_EQ(ParameterRequest(BodyFormat::Form, {{"n", 1}, {"a", "1"}}).EncodeBody(), "a=1");
  // Json output uses four-space indentation and leaves "&=" and the UTF-8 bytes unescaped.
  EXPECT_EQ(ParameterRequest(BodyFormat::Json, parameters).EncodeBody(),
            "{\n    \"a\": \"x y\",\n    \"b\": \"&=\",\n    \"o\": {\n        \"k\": \"v\"\n    },\n"
            "    \"u\": \"\xC3\xA9\"\n}");
  EXPECT_EQ(ParameterRequest(BodyFormat::Json, {}).EncodeBody(), "{}");
  // An invalid UTF-8 byte makes the whole Json body empty rather than partly encoded.
  EXPECT_EQ(ParameterRequest(BodyFormat::Json, {{"bad", "\xFF"}}).EncodeBody(), "") << "not UTF-8";
  // A format value outside the enumerators also yields an empty body.
  EXPECT_EQ(ParameterRequest(static_cast<BodyFormat>(9), parameters).EncodeBody(), "");
}

// Wraps a payload in a decoded token with a fixed raw text and an RS256 header; the validation
// tests only read payload claims.
DecodedJwt Token(nlohmann::json payload) {
  return DecodedJwt("h.p.s", {{"header", {{"alg", "RS256"}}}, {"payload", std::move(payload)}});
}

// The nonce claim must be a string equal to the one given at construction; a prefix, a missing
// claim, a number or a null token are all rejected.
TEST(WebApiRequestTest, CodeFlowAnswerMustCarryTheNonce) {
  const WebApiCodeFlowTokenRequest request(kBase, "client", "code", "verifier", "n0nce-_", 41401,
                                           &IgnoreResponse);
  EXPECT_FALSE(request.ValidateResponse(nullptr));
  const DecodedJwt matching = Token({{"nonce", "n0nce-_"}});
  const DecodedJwt other = Token({{"nonce", "n0nce-"}});
  const DecodedJwt missing = Token({{"sub", "u"}});
  const DecodedJwt numeric = Token({{"nonce", 5}});
  EXPECT_TRUE(request.ValidateResponse(&matching));
  EXPECT_FALSE(request.ValidateResponse(&other));
  EXPECT_FALSE(request.ValidateResponse(&missing));
  EXPECT_FALSE(request.ValidateResponse(&numeric));
}

// A user-info request whose transfer ended in the given answer.
class AnsweredUserInfo : public WebApiUserInfoRequest {
 public:
  // Installs the canned answer as if a transfer had finished, so ValidateResponse runs without the
  // network.
  explicit AnsweredUserInfo(const Response& answer) : WebApiUserInfoRequest(kBase, &IgnoreResponse) {
    SetResponse(answer);
  }
};

// Validation needs an error-free answer with status 200, a JSON body and an identity token, with
// the body's "sub" equal to the token's "sub"; a numeric "sub" on either side fails. Per the
// cases, a missing "sub" on both sides counts as equal, and a JSON array body is treated as having
// no "sub".
TEST(WebApiRequestTest, UserInfoAnswerMustBeSuccessfulAndNameTheSameSubject) {
  const DecodedJwt identity = Token({{"sub", "user-1"}});
  const DecodedJwt numericClaim = Token({{"sub", 1}});
  const DecodedJwt noClaim = Token({{"email", "x"}});
  const struct {
    Response answer;
    const DecodedJwt* identity;
    bool valid;
  } cases[] = {
      {Response("{\"sub\":\"user-1\"}", 200, "application/json"), &identity, true},
      {Response("{\"sub\":\"user-2\"}", 200, "application/json"), &identity, false},
      {Response("{\"sub\":\"user-1\"}", 200, "application/json"), nullptr, false},
      {Response("{\"sub\":\"user-1\"}", "application/json", 401), &identity, false},
      {Response("{\"sub\":\"user-1\"}", "oops", "application/json", 200, 0), &identity, false},
      {Response("{\"sub\":\"user-1\"}", 0, "application/json"), &identity, false},
      {Response("not json", 200, "text/plain"), &identity, false},
      {Response("{\"sub\":1}", 200, "application/json"), &numericClaim, false},
      {Response("{\"sub\":\"user-1\"}", 200, "application/json"), &numericClaim, false},
      {Response("{}", 200, "application/json"), &noClaim, true},  // both read as the empty text
      {Response("[1,2]", 200, "application/json"), &noClaim, true},
  };
  for (const auto& c : cases) {
    const AnsweredUserInfo request(c.answer);
    // Body and status in the message identify which case failed, since cases share the same body
    // text.
    EXPECT_EQ(request.ValidateResponse(c.identity), c.valid) << c.answer.Body() << " " << c.answer.Status();
  }
}

// Performing a logout fills in a local success answer (200, text/plain, empty body, no error text)
// without invoking the completion; a no-op request answers 200 even after being cancelled before
// it is performed.
TEST(WebApiRequestTest, NoOpAndLogoutSucceedWithoutTheNetwork) {
  bool called = false;
  WebApiLogoutRequest logout([&](const Response&) { called = true; });
  EXPECT_TRUE(logout.IsLogout());
  logout.Perform("token");
  const Response& response = logout.GetResponse();
  EXPECT_TRUE(response.IsSuccess());
  EXPECT_EQ(response.Status(), 200);
  EXPECT_EQ(response.ContentType(), "text/plain");
  EXPECT_EQ(response.Body(), "");
  EXPECT_EQ(response.ErrorText(), "");
  EXPECT_FALSE(called) << "performing never calls the completion";
  WebApiNoOpRequest noOp(&IgnoreResponse);
  EXPECT_FALSE(noOp.IsLogout());
  noOp.Cancel();
  noOp.Perform("");
  EXPECT_EQ(noOp.GetResponse().Status(), 200);
}

TEST(WebApiRequestTest, DeviceTokenPollWaitsForItsTime) {
  // Converts a time point to 100-nanosecond units since the system clock epoch, the unit this test
  // passes as the poll time; one second is 10,000,000 units.
  const auto ticks = [](std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count() / 100;
  };
  const auto now = std::chrono::system_clock::now();
  // A poll time one second ago is ready, one an hour ahead is not.
  EXPECT_TRUE(
      WebApiDeviceFlowTokenRequest(kBase, "c", "d", ticks(now - std::chrono::seconds(1)), &IgnoreResponse)
          .IsReady());
  EXPECT_FALSE(
      WebApiDeviceFlowTokenRequest(kBase, "c", "d", ticks(now + std::chrono::hours(1)), &IgnoreResponse)
          .IsReady());
}

// Per the cases, only the exact, all-lowercase or "Content-type" spellings match, so matching is
// not fully case-insensitive; the value is the text after the last space with CRLF dropped, hence
// "charset=utf-8", and a line with no space yields the whole name.
TEST(WebApiRequestTest, ContentTypeHeaderLines) {
  const struct {
    const char* line;
    bool matches;
    const char* contentType;
  } cases[] = {
      {"Content-Type: image/png\r\n", true, "image/png"},
      {"content-type: application/json; charset=utf-8\r\n", true, "charset=utf-8"},
      {"Content-type: text/html\r\n", true, "text/html"},
      {"CONTENT-TYPE: text/html\r\n", false, ""},
      {"X-Content-Type-Options: nosniff\r\n", false, ""},
      {"Content-Type:\r\n", true, "Content-Type:"},
      {"Content-Length: 5\r\n", false, ""},
  };
  for (const auto& c : cases) {
    // A fresh string per case shows that a non-matching line leaves the output empty.
    std::string contentType;
    EXPECT_EQ(ContentTypeFromHeaderLine(c.line, contentType), c.matches) << c.line;
    EXPECT_EQ(contentType, c.contentType) << c.line;
  }
}

}  // namespace
}  // namespace velmora::pass_gate::internal
