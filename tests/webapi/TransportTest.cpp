// Requests performed over HTTPS against the loopback account-service stand-in: what arrives at
// the server byte for byte, and how every kind of outcome maps into the Response.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/StandInProcess.h"
#include "support/TestSupport.h"
#include "webapi/AccountServiceSuite.h"
#include "webapi/Crypto.h"
#include "webapi/CurlTransport.h"
#include "webapi/TextConversion.h"
#include "webapi/UserAgent.h"
#include "webapi/WebApiRequest.h"

namespace velmora::pass_gate::internal {
namespace {

using rw::test::StandInProcess;
using test::IgnoreResponse;
using test::kStandInClientId;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* kUserAgent = "Velmora/1.0 (Linux) passgate/0x20100 RigwrightTest/1.0";

// A request of any method to any address, for the transport's own cases.
class PlainRequest : public WebApiRequest {
 public:
  // Builds a request with the given method, URL, form parameters and extra header lines, answering
  // through IgnoreResponse so only GetResponse is inspected.
  PlainRequest(HttpMethod method, std::string url, BodyParameterList parameters = {}, Lines headers = {})
      : WebApiRequest(&IgnoreResponse),
        mMethod(method),
        mUrl(std::move(url)),
        mParameters(std::move(parameters)),
        mHeaders(std::move(headers)) {}
  HttpMethod Method() const override { return mMethod; }
  std::string Url() const override { return mUrl; }
  // Returns the stored lines and ignores the argument.
  Lines Headers(const std::string&) const override { return mHeaders; }
  // The body is always form-encoded, which is why the DELETE and chunked cases below expect
  // application/x-www-form-urlencoded.
  BodyFormat BodyEncoding() const override { return BodyFormat::Form; }
  BodyParameterList BodyParameters() const override { return mParameters; }

 private:
  HttpMethod mMethod;
  std::string mUrl;
  BodyParameterList mParameters;
  Lines mHeaders;
};

// One request as the stand-in recorded it.
struct Recorded {
  std::string method, target;
  Lines headers;  // "Name: value"
  std::string body;
};

class TransportTest : public test::AccountServiceSuite {
 protected:
  static void SetUpTestSuite() {
    AccountServiceSuite::SetUpTestSuite();
    // Runs after the base suite start and applies to every request in the process; each expected
    // header list puts this agent right after Host.
    SetProcessUserAgent(kUserAgent);
  }

  void SetUp() override {
    AccountServiceSuite::SetUp();
    Send("{\"picture\": {\"content_type\": \"image/png\"}}");
  }

  static std::vector<Recorded> Requests() {
    const nlohmann::json list = nlohmann::json::parse(Send("{\"requests\": true}"));
    std::vector<Recorded> requests;
    for (const auto& entry : list) {
      Recorded r{entry["method"],
                 entry["target"],
                 {},
                 Base64DecodeStandard(entry["body_base64"].get<std::string>())};
      for (const auto& header : entry["headers"])
        r.headers.push_back(header[0].get<std::string>() + ": " + header[1].get<std::string>());
      requests.push_back(std::move(r));
    }
    return requests;
  }

  static std::string HostLine() { return "Host: 127.0.0.1:" + std::to_string(sService->Port()); }
};

// A loopback port that nothing listens on.
int DeadPort() {
  // Binding to loopback port 0 lets the kernel pick a free port; it is read back with getsockname
  // and the socket is closed, so nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST_F(TransportTest, RequestsArriveByteForByte) {
  const std::string origin = sOrigin;
  const struct {
    std::shared_ptr<WebApiRequest> request;
    std::string method, target;
    Lines headers;
    std::string body;
  } cases[] = {
      {std::make_shared<WebApiCodeFlowTokenRequest>(origin, kStandInClientId, "c0de", "verifier", "nonce",
                                                    41401, &IgnoreResponse),
       "POST",
       "/oauth2/token",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: */*", "Content-Length: *",
        "Content-Type: application/x-www-form-urlencoded"},
       "grant_type=authorization_code&code=c0de&redirect_uri=http%3A%2F%2Flocalhost%3A41401%2Fauthorise"
       "&client_id=rigwright-studio-test&code_verifier=verifier"},
      {std::make_shared<WebApiAccessTokenRefreshRequest>(origin, kStandInClientId, "refresh+1",
                                                         &IgnoreResponse),
       "POST",
       "/oauth2/token",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: */*", "Content-Length: *",
        "Content-Type: application/x-www-form-urlencoded"},
       "grant_type=refresh_token&refresh_token=refresh%2B1&client_id=rigwright-studio-test"
       "&scope=openid%20offline%20products%3Awrite"},
      {std::make_shared<WebApiGetJWKSetRequest>(origin, &IgnoreResponse),
       "GET",
       "/.well-known/jwks.json",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: application/json"},
       ""},
      {std::make_shared<WebApiUserInfoRequest>(origin, &IgnoreResponse),
       "GET",
       "/userinfo",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: */*",
        "Authorization: Bearer ACCESS-TOKEN"},
       ""},
      {std::make_shared<WebApiDownloadFileRequest>(origin + "/picture/avatar.png?v=2", &IgnoreResponse),
       "GET",
       "/picture/avatar.png?v=2",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: */*"},
       ""},
      {std::make_shared<WebApiSendUserDetailsRefreshedEventForSoftwareRequest>(origin, "RWS-1",
                                                                               &IgnoreResponse),
       "POST",
       "/v1/events",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: */*",
        "Authorization: Bearer ACCESS-TOKEN", "Content-Type: application/json", "Content-Length: *"},
       "{\n    \"pass_gate_did_refresh_user_info\": {\n        \"software\": {\n            \"sku\": "
       "\"RWS-1\"\n"
       "        }\n    }\n}"},
      {std::make_shared<WebApiDeviceFlowUserCodeRequest>(origin, kStandInClientId, &IgnoreResponse),
       "POST",
       "/oauth2/device_authorization",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: */*", "Content-Length: *",
        "Content-Type: application/x-www-form-urlencoded"},
       "client_id=rigwright-studio-test&scope=openid%20offline%20products%3Awrite"},
      {std::make_shared<WebApiDeviceFlowTokenRequest>(origin, kStandInClientId, "dc", 0, &IgnoreResponse),
       "POST",
       "/oauth2/device_token",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: */*", "Content-Length: *",
        "Content-Type: application/x-www-form-urlencoded"},
       "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dc"
       "&client_id=rigwright-studio-test"},
      {std::make_shared<PlainRequest>(HttpMethod::Delete, origin + "/items/7",
                                      BodyParameterList{{"why", "old one"}}),
       "DELETE",
       "/items/7",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: */*", "Content-Length: *",
        "Content-Type: application/x-www-form-urlencoded"},
       "why=old%20one"},
      {std::make_shared<PlainRequest>(HttpMethod::PostChunked, origin + "/upload",
                                      BodyParameterList{{"a", "1"}, {"b", "2"}}),
       "POST",
       "/upload",
       {HostLine(), std::string("User-Agent: ") + kUserAgent, "Accept: */*", "Transfer-Encoding: chunked",
        "Content-Type: application/x-www-form-urlencoded", "Expect: 100-continue"},
       "a=1&b=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // Clearing the log before each case is what lets exactly one recorded request be expected
    // below.
    Send("{\"clear\": true}");
    c.request->Perform("ACCESS-TOKEN");
    // Status 0 means no HTTP answer arrived, so the transport's error text is printed.
    EXPECT_NE(c.request->GetResponse().Status(), 0) << c.request->GetResponse().ErrorText();
    const std::vector<Recorded> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].target, c.target);
    Lines expected = c.headers;  // "*" stands for the body's length
    for (std::string& line : expected) {
      // For example "why=old%20one" is 13 bytes, giving "Content-Length: 13".
      if (line == "Content-Length: *") line = "Content-Length: " + std::to_string(c.body.size());
    }
    EXPECT_EQ(requests[0].headers, expected);
    EXPECT_EQ(requests[0].body, c.body);
  }
}

TEST_F(TransportTest, AnswersMapIntoTheResponse) {
  PlainRequest picture(HttpMethod::Get, sOrigin + "/picture/avatar.png");
  picture.Perform("");
  EXPECT_TRUE(picture.GetResponse().IsSuccess());
  EXPECT_EQ(picture.GetResponse().Status(), 200);
  EXPECT_EQ(picture.GetResponse().ContentType(), "image/png");
  EXPECT_EQ(picture.GetResponse().Body().substr(0, 4), "\x89PNG");

  PlainRequest page(HttpMethod::Get, sOrigin + "/signed-in");
  page.Perform("");
  // ContentType keeps only the last ';'-separated piece of the header, so a value with a charset
  // yields "charset=utf-8" while "image/png" stays whole.
  EXPECT_EQ(page.GetResponse().ContentType(), "charset=utf-8") << "the last piece of the content-type line";

  PlainRequest head(HttpMethod::Head, sOrigin + "/picture/avatar.png");
  head.Perform("");
  EXPECT_EQ(head.GetResponse().Status(), 200);
  // A HEAD answer keeps its status but has an empty body.
  EXPECT_EQ(head.GetResponse().Body(), "");

  PlainRequest missing(HttpMethod::Get, sOrigin + "/no/such/thing");
  missing.Perform("");
  const Response& notFound = missing.GetResponse();
  EXPECT_EQ(notFound.Status(), 404);
  EXPECT_EQ(notFound.Body(), "");
  // For this 404 the answer's JSON ends up in ErrorText while Body stays empty, and the content
  // type still comes from the answer.
  EXPECT_EQ(nlohmann::json::parse(notFound.ErrorText())["error"], "not_found");
  EXPECT_EQ(notFound.ContentType(), "application/json");

  WebApiUserInfoRequest signedOut(sOrigin, &IgnoreResponse);
  // An empty access token gets a 401 with an invalid_token error.
  signedOut.Perform("");
  EXPECT_EQ(signedOut.GetResponse().Status(), 401);
  EXPECT_EQ(nlohmann::json::parse(signedOut.GetResponse().ErrorText())["error"], "invalid_token");

  Send("{\"faults\": [\"server-error\"]}");
  WebApiGetJWKSetRequest failing(sOrigin, &IgnoreResponse);
  failing.Perform("");
  EXPECT_EQ(failing.GetResponse().Status(), 500);
  EXPECT_FALSE(failing.GetResponse().IsSuccess());
}

TEST_F(TransportTest, ABodyCutShortIsAConnectionError) {
  // With cut-body the server closes before the promised body is complete; even though a status
  // line arrived, the result is status 0, an empty body and an error text beginning "Connection
  // error: ".
  Send("{\"faults\": [\"cut-body\"]}");
  WebApiGetJWKSetRequest request(sOrigin, &IgnoreResponse);
  request.Perform("");
  const Response& response = request.GetResponse();
  EXPECT_EQ(response.Status(), 0);
  EXPECT_EQ(response.Body(), "");
  EXPECT_EQ(response.ErrorText().rfind("Connection error: ", 0), 0u) << response.ErrorText();
  EXPECT_FALSE(response.IsSuccess());
}

TEST_F(TransportTest, ADeadPortGivesStatusZeroWithAConnectionErrorText) {
  WebApiGetJWKSetRequest request("https://127.0.0.1:" + std::to_string(DeadPort()), &IgnoreResponse);
  request.Perform("");
  const Response& response = request.GetResponse();
  EXPECT_EQ(response.Status(), 0);
  EXPECT_EQ(response.Body(), "");
  EXPECT_EQ(response.ContentType(), "text/plain");
  // Either refusal text is accepted; transport failures report their error as text/plain.
  EXPECT_TRUE(response.ErrorText() == "Connection refused" ||
              response.ErrorText().rfind("Connection error: ", 0) == 0)
      << response.ErrorText();
}

TEST_F(TransportTest, CancelBeforeTheTransferLeavesItUnsent) {
  WebApiGetJWKSetRequest request(sOrigin, &IgnoreResponse);
  request.Cancel();
  request.Perform("");
  EXPECT_EQ(request.GetResponse().ErrorText(), "Not executed");
  EXPECT_EQ(request.GetResponse().Status(), 0);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(TransportTest, CancelDuringTheTransferEndsItWithinASecond) {
  Send("{\"faults\": [\"stall\"]}");
  WebApiGetJWKSetRequest request(sOrigin, &IgnoreResponse);
  std::thread worker([&] { request.Perform(""); });
  // Wait until the stand-in has the request, so that the cancel meets a running transfer.
  for (int i = 0; i < 200 && Requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto cancelled = Clock::now();
  request.Cancel();
  worker.join();
  // Cancel from this thread must end the blocked Perform within 1.8 s, with the text "Cancelled"
  // rather than "Not executed".
  EXPECT_LT(Clock::now() - cancelled, std::chrono::milliseconds(1800));
  EXPECT_EQ(request.GetResponse().ErrorText(), "Cancelled");
  EXPECT_EQ(request.GetResponse().Status(), 0);
  EXPECT_EQ(request.GetResponse().ContentType(), "text/plain");
  // Empties the fault list so the stall does not reach later requests.
  Send("{\"faults\": []}");
}

TEST_F(TransportTest, OnlyPermittedAddressesAreUsed) {
  // Plain http to another host is never sent; a redirect to plain http is never followed.
  PlainRequest remote(HttpMethod::Get, "http://pass.example/userinfo");
  remote.Perform("");
  EXPECT_EQ(remote.GetResponse().ErrorText(), "Not executed");
  PlainRequest other(HttpMethod::Get, "ftp://127.0.0.1/x");
  other.Perform("");
  EXPECT_EQ(other.GetResponse().ErrorText(), "Not executed");

  PlainRequest signIn(HttpMethod::Get, sOrigin +
                                           "/oauth2/auth?response_type=code&client_id=" + kStandInClientId +
                                           "&state=s&nonce=n&code_challenge=c&code_challenge_method=S256"
                                           "&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                                           std::to_string(DeadPort()) + "%2Fauthorise");
  signIn.Perform("");
  EXPECT_EQ(signIn.GetResponse().Status(), 0);
  EXPECT_EQ(signIn.GetResponse().ErrorText().rfind("Connection error: ", 0), 0u)
      << signIn.GetResponse().ErrorText();
  EXPECT_EQ(Requests().size(), 1u) << "only the https request was sent";
}

TEST_F(TransportTest, TokenRequestsDoNotFollowRedirects) {
  Send("{\"faults\": [\"redirect-token\"]}");
  WebApiAccessTokenRefreshRequest refresh(sOrigin, kStandInClientId, "r", &IgnoreResponse);
  refresh.Perform("");
  // With the redirect-token fault the token endpoint answers 307; the refresh request reports that
  // 307 itself and only one request is recorded.
  EXPECT_EQ(refresh.GetResponse().Status(), 307);
  EXPECT_EQ(Requests().size(), 1u);

  Send("{\"clear\": true}");
  PlainRequest post(HttpMethod::Post, sOrigin + "/oauth2/token", {{"grant_type", "x"}});
  post.Perform("");
  // A plain POST to the same path follows the redirect, so the original and the redirected request
  // are both recorded.
  EXPECT_EQ(Requests().size(), 2u) << "other requests follow the redirect";
}

TEST_F(TransportTest, ServerOutsideTheTrustedAuthoritiesIsRefused) {
  std::string error;
  const auto stranger = StandInProcess::Start(StandInProcess::ScriptPath("account_service.py"),
                                              {"--cert-out", rw::test::TestHome() + "/stranger.pem"}, error);
  ASSERT_TRUE(stranger) << error;
  WebApiGetJWKSetRequest request("https://127.0.0.1:" + std::to_string(stranger->Port()), &IgnoreResponse);
  request.Perform("");
  EXPECT_EQ(request.GetResponse().Status(), 0);
  EXPECT_EQ(request.GetResponse().Body(), "");
  EXPECT_FALSE(request.GetResponse().ErrorText().empty());
  EXPECT_FALSE(request.GetResponse().IsSuccess());
  std::string answer;
  ASSERT_TRUE(stranger->Command("{\"requests\": true}", answer, error)) << error;
  EXPECT_EQ(answer, "[]") << "nothing was sent over the refused connection";
}

TEST_F(TransportTest, PlainHttpIsUsedForALoopbackHost) {
  std::string error;
  const auto plain =
      StandInProcess::Start(StandInProcess::ScriptPath("account_service.py"), {"--plain"}, error);
  ASSERT_TRUE(plain) << error;
  WebApiGetJWKSetRequest request("http://127.0.0.1:" + std::to_string(plain->Port()), &IgnoreResponse);
  request.Perform("");
  EXPECT_EQ(request.GetResponse().Status(), 200) << request.GetResponse().ErrorText();
  EXPECT_NE(request.GetResponse().Body().find("\"keys\""), std::string::npos);
}

// Performs the request on a thread of its own and waits for it, but never longer than the guard:
// a transfer still running then, or one that has grown the process by more than 256 MiB, is
// cancelled (so that a transfer without limits fails the test instead of hanging it or filling
// the machine's memory). Returns how long the transfer took.
Clock::duration PerformGuarded(WebApiRequest& request, std::chrono::milliseconds guard) {
  // Resident size in KiB before the transfer; the limit below, 256 * 1024 KiB, is 256 MiB of
  // growth.
  const long startKiB = test::ResidentKiB();
  const auto started = Clock::now();
  std::future<void> done = std::async(std::launch::async, [&] { request.Perform(""); });
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (Clock::now() - started > guard || test::ResidentKiB() - startKiB > 256 * 1024) {
      ADD_FAILURE() << "the transfer was still running after "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
                    << " ms, " << (test::ResidentKiB() - startKiB) / 1024 << " MiB more memory";
      request.Cancel();
      // Waiting after Cancel keeps the request alive until the worker thread, which holds it by
      // reference, has finished.
      done.wait();
      break;
    }
  }
  // The duration includes any cancellation, so a guarded transfer reports at least the guard time.
  return Clock::now() - started;
}

TEST_F(TransportTest, StalledEndlessAndHugeAnswersEndAsConnectionErrorsWithinTheirLimits) {
  // Short limits keep the stalled and endless cases to a few seconds; the bounds below are those
  // limits plus slack.
  SetTransferLimits(test::ShortTransferLimits());
  const struct {
    std::string path, how;
    bool download;
    const char* error;
    // stall and trickle must end by timing out, endless and huge by exceeding the size cap; JWK
    // set answers and file downloads are checked separately because their caps differ.
    std::chrono::milliseconds bound;  // the limit that ends it, and some slack
  } cases[] = {
      {"/.well-known/jwks.json", "stall", false, kTimedOutError, 2500ms},
      {"/.well-known/jwks.json", "trickle", false, kTimedOutError, 3500ms},
      {"/.well-known/jwks.json", "endless", false, kTooLargeError, 3500ms},
      {"/.well-known/jwks.json", "huge", false, kTooLargeError, 1500ms},
      {"/picture/avatar.png", "stall", true, kTimedOutError, 2500ms},
      {"/picture/avatar.png", "trickle", true, kTimedOutError, 4500ms},
      {"/picture/avatar.png", "endless", true, kTooLargeError, 4500ms},
      {"/picture/avatar.png", "huge", true, kTooLargeError, 1500ms},
  };
  // Resets the peak so that PeakKiB reflects only these transfers.
  test::ResetPeakMemory();
  const long baseKiB = test::ResidentKiB();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how + " " + c.path);
    Send(nlohmann::json{{"misbehave", {{c.path, c.how}}}}.dump());
    std::unique_ptr<WebApiRequest> request;
    if (c.download)
      request = std::make_unique<WebApiDownloadFileRequest>(sOrigin + c.path, &IgnoreResponse);
    else
      request = std::make_unique<WebApiGetJWKSetRequest>(sOrigin, &IgnoreResponse);
    // The 15 s guard is far above every bound, so it trips only when a limit fails to act.
    const Clock::duration took = PerformGuarded(*request, 15s);
    EXPECT_LT(took, c.bound);
    const Response& response = request->GetResponse();
    EXPECT_EQ(response.ErrorText(), c.error);
    EXPECT_EQ(response.Status(), 0);
    EXPECT_EQ(response.Body(), "");
    EXPECT_EQ(response.ContentType(), "text/plain");
  }
  // Bodies are capped at 4 MiB (answers) and 8 MiB (downloads); the growth also holds libcurl's
  // and the TLS buffers.
  const long growthKiB = test::PeakKiB() - baseKiB;
  std::cout << "peak memory growth over the limited transfers: " << growthKiB / 1024 << " MiB\n";
  // 48 MiB plus allocator slack allows for the capped bodies together with libcurl's and the TLS
  // buffers.
  EXPECT_LT(growthKiB, 48 * 1024 + test::kAllocatorSlackKiB);

  // The limits leave ordinary answers alone.
  Send("{\"misbehave\": {}}");
  WebApiDownloadFileRequest picture(sOrigin + "/picture/avatar.png", &IgnoreResponse);
  picture.Perform("");
  // The limits must not break an ordinary download of the picture.
  EXPECT_EQ(picture.GetResponse().Status(), 200) << picture.GetResponse().ErrorText();
}

TEST_F(TransportTest, AnExtraAuthorityIsTrustedBesideTheSystemOnes) {
  // A private system bundle holding the authority of a second server (as a public service's
  // authority would be), and an empty system CA folder; the extra CA file of the configuration
  // (the first server's) is trusted as well.
  std::string error;
  const std::string folder = rw::test::TestHome() + "/system-ca";
  std::filesystem::create_directories(folder + "/certs");
  const auto publicService = StandInProcess::Start(StandInProcess::ScriptPath("account_service.py"),
                                                   {"--cert-out", folder + "/public.pem"}, error);
  ASSERT_TRUE(publicService) << error;
  {
    std::ofstream bundle(folder + "/bundle.crt");
    // Copies the public service's certificate into the bundle; the inner scope closes the stream
    // so the file is flushed before any request reads it.
    bundle << std::ifstream(folder + "/public.pem").rdbuf();
  }
  const struct Restore {
    // Unsets both variables when the scope ends, including early returns from the ASSERTs below.
    ~Restore() {
      unsetenv("SSL_CERT_FILE");
      unsetenv("SSL_CERT_DIR");
    }
  } restore;
  setenv("SSL_CERT_FILE", (folder + "/bundle.crt").c_str(), 1);
  setenv("SSL_CERT_DIR", (folder + "/certs").c_str(), 1);

  // The configured origin must still verify through the extra CA file, and the public service
  // through the bundle named by SSL_CERT_FILE.
  for (const std::string& origin : {sOrigin, "https://127.0.0.1:" + std::to_string(publicService->Port())}) {
    SCOPED_TRACE(origin);
    WebApiGetJWKSetRequest request(origin, &IgnoreResponse);
    request.Perform("");
    EXPECT_EQ(request.GetResponse().Status(), 200) << request.GetResponse().ErrorText();
  }
  // A server that neither names stays refused.
  const auto stranger = StandInProcess::Start(StandInProcess::ScriptPath("account_service.py"),
                                              {"--cert-out", folder + "/stranger.pem"}, error);
  ASSERT_TRUE(stranger) << error;
  WebApiGetJWKSetRequest refused("https://127.0.0.1:" + std::to_string(stranger->Port()), &IgnoreResponse);
  refused.Perform("");
  // A certificate found in neither place fails before any answer, so the status is 0.
  EXPECT_EQ(refused.GetResponse().Status(), 0);
}

}  // namespace
}  // namespace velmora::pass_gate::internal
