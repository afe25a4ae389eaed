// The browser sign-in's random values, its address and the checks on a handed-over redirect.
#include <gtest/gtest.h>

#include <optional>

#include "account/AccountTestSupport.h"
#include "account/AuthorisationQuery.h"
#include "account/CodeFlowSignIn.h"
#include "webapi/AccountFiles.h"
#include "webapi/AccountText.h"

namespace velmora::pass_gate {
namespace {

// Nothing listens on the discard port of the loopback address: a queued exchange fails at once.
AppIdentity OfflineIdentity() {
  AccountDeployment deployment;
  // The API address is the same unreachable port, so a queued exchange fails quickly and never
  // reaches a real server.
  deployment.authServerUrl = "https://127.0.0.1:9";
  deployment.apiServerUrl = "https://127.0.0.1:9";
  return AppIdentity("client-a", "P", "Tests", "1.0", 1, deployment);
}

class CodeFlowSignInTest : public ::testing::Test {
 protected:
  // Opened addresses are recorded instead of being passed to a browser.
  void SetUp() override {
    test::ResetAccountData();
    SetUrlOpener([this](const std::string& address) { mOpened.push_back(address); });
  }
  void TearDown() override {
    // Clears the opener so that nothing calls the lambda, which captures this, after the fixture
    // is destroyed.
    SetUrlOpener({});
    test::ResetAccountData();
  }

  // Counts requests still in flight and callbacks waiting to run. An exchange that has already
  // failed therefore still counts until RunQueuedCallbacks runs its callback.
  bool ExchangeQueued() const {
    return mExecutor.PendingRequestCount() + static_cast<int>(mExecutor.PendingCallbackCount()) > 0;
  }

  std::vector<std::string> mOpened;
  // Declaration order matters: the executor is built from mIdentity and the sign-in from both, so
  // these members must stay declared in this order.
  AppIdentity mIdentity = OfflineIdentity();
  RequestExecutor mExecutor{mIdentity, "https://example.com/done"};
  CodeFlowSignIn mSignIn{mIdentity, mExecutor};
};

// Returns true for empty text.
bool AllFrom(const std::string& text, const std::string& alphabet) {
  return text.find_first_not_of(alphabet) == std::string::npos;
}

TEST_F(CodeFlowSignInTest, DrawsFreshValuesAndOpensTheSignInAddress) {
  const std::string letters = "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Start draws a state of 8 characters from letters and digits. The nonce (12 characters) and
  // verifier (43) may also contain "-" and "_".
  mSignIn.Start([](const Response&) {});
  const std::string state = mSignIn.State(), nonce = mSignIn.Nonce(), verifier = mSignIn.Verifier();
  EXPECT_EQ(state.size(), 8u);
  EXPECT_TRUE(AllFrom(state, letters));
  EXPECT_EQ(nonce.size(), 12u);
  EXPECT_TRUE(AllFrom(nonce, letters + "-_"));
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_TRUE(AllFrom(verifier, letters + "-_"));
  // RFC 7636 appendix B: the S256 challenge of its example verifier.
  EXPECT_EQ(CodeFlowSignIn::CodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

  ASSERT_EQ(mOpened.size(), 1u);
  // Only the nonce passes through UrlEncode, because the state's alphabet needs no escaping. The
  // redirect goes to localhost on the executor's listener port, and the challenge is derived from
  // the verifier just drawn.
  EXPECT_EQ(mOpened[0],
            "https://127.0.0.1:9/oauth2/auth?response_type=code&client_id=client-a"
            "&scope=openid%20offline%20products%3Awrite&state=" +
                state + "&nonce=" + UrlEncode(nonce) + "&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                std::to_string(mExecutor.LoopbackPort()) + "%2Fauthorise&code_challenge=" +
                CodeFlowSignIn::CodeChallenge(verifier) + "&code_challenge_method=S256");

  // A second Start must draw all three values anew, not reuse the previous ones.
  mSignIn.Start([](const Response&) {});
  EXPECT_NE(mSignIn.State(), state);
  EXPECT_NE(mSignIn.Nonce(), nonce);
  EXPECT_NE(mSignIn.Verifier(), verifier);
}

// The cases show that a wrong Host, state, code or query leaves the completion uncalled and queues
// nothing. An error parameter calls the completion with status 0 and the undecoded description if
// one is present, or else the error. A quote ending the error is dropped, and no state is needed.
TEST_F(CodeFlowSignInTest, HandedOverRedirectsAreCheckedBeforeTheCodeIsExchanged) {
  const std::string port = std::to_string(mExecutor.LoopbackPort());
  const struct {
    const char* name;
    std::string target;
    std::string host;
    bool exchanged;
    std::optional<std::string> error;  // what the completion receives, when it is called
  } cases[] = {
      {"good", "/authorise?code=c0de&state=STATE", "localhost:" + port, true, std::nullopt},
      {"digits for the host", "/authorise?code=c0de&state=STATE", "127.0.0.1:" + port, false, std::nullopt},
      {"another port", "/authorise?code=c0de&state=STATE", "localhost:1", false, std::nullopt},
      {"text after the port", "/authorise?code=c0de&state=STATE", "localhost:" + port + "@evil.example",
       false, std::nullopt},
      {"a second Host line", "/authorise?code=c0de&state=STATE",
       "localhost:" + port + "\r\nHost: evil.example", false, std::nullopt},
      {"no port", "/authorise?code=c0de&state=STATE", "localhost", false, std::nullopt},
      {"another state", "/authorise?code=c0de&state=other", "localhost:" + port, false, std::nullopt},
      {"no code", "/authorise?state=STATE", "localhost:" + port, false, std::nullopt},
      {"no query", "/authorise", "localhost:" + port, false, std::nullopt},
      {"error", "/authorise?code=c&error=access_denied&state=STATE", "localhost:" + port, false,
       "access_denied"},
      {"description kept as sent", "/authorise?code=c&error=x&error_description=No+way%21&state=STATE",
       "localhost:" + port, false, "No+way%21"},
      {"trailing quote", "/authorise?code=c&error=denied\"", "localhost:" + port, false, "denied"},
  };
  for (const auto& c : cases) {
    std::optional<Response> received;
    mSignIn.Start([&](const Response& response) { received = response; });
    std::string target = c.target;
    // Each Start draws a new state, so the STATE placeholder (5 characters) is replaced with the
    // current one.
    const std::size_t at = target.find("STATE");
    if (at != std::string::npos) target.replace(at, 5, mSignIn.State());
    // Builds the raw request a browser would send, with the case's Host value placed on its header
    // line.
    mSignIn.OnRedirectRequest(Response(
        "GET " + target + " HTTP/1.1\r\nHost: " + c.host + "\r\nAccept: */*\r\n\r\n", 200, "text/plain"));
    EXPECT_EQ(ExchangeQueued(), c.exchanged) << c.name;
    if (c.error) {
      ASSERT_TRUE(received) << c.name;
      EXPECT_EQ(received->ErrorText(), *c.error) << c.name;
      EXPECT_EQ(received->Status(), 0) << c.name;
    } else {
      EXPECT_FALSE(received) << c.name;
    }
    // Let a queued exchange fail and drop its outcome before the next case.
    for (int i = 0; i < 100 && mExecutor.PendingRequestCount() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait above allows up to 100 × 50 ms = 5 s. Running the callbacks then leaves
    // ExchangeQueued false at the start of the next case.
    mExecutor.RunQueuedCallbacks();
  }
}

// The one rule both the worker's redirect filter and the sign-in apply to a request's Host.
TEST(LoopbackHostTest, OnlyOneHostLineNamingTheListenerExactlyIsAccepted) {
  // No socket is opened here; the port is passed as a plain number and compared with the Host
  // text.
  const int port = 41401;
  const std::string p = std::to_string(port);
  const struct {
    const char* name;
    std::string headers;  // the header lines between the request line and the blank line
    bool accepted;
  } cases[] = {
      {"exact", "Host: localhost:" + p + "\r\n", true},
      {"line feeds only", "Host: localhost:" + p + "\n", true},
      {"name in capitals", "Host: LOCALHOST:" + p + "\r\n", true},
      {"field name in lower case", "host: localhost:" + p + "\r\n", true},
      {"no blank after the colon", "Host:localhost:" + p + "\r\n", true},
      {"blanks and tabs around the value", "Host: \t localhost:" + p + " \t\r\n", true},
      {"other fields around it", "Accept: */*\r\nHost: localhost:" + p + "\r\nX-Forwarded-Host: evil\r\n",
       true},
      {"user info after the port", "Host: localhost:" + p + "@evil.example\r\n", false},
      {"a domain after the port", "Host: localhost:" + p + ".evil\r\n", false},
      {"user info before the name", "Host: evil.example@localhost:" + p + "\r\n", false},
      {"another port", "Host: localhost:1\r\n", false},
      {"the port with a plus", "Host: localhost:+" + p + "\r\n", false},
      {"the port with a minus", "Host: localhost:-" + p + "\r\n", false},
      {"the port with a leading zero", "Host: localhost:0" + p + "\r\n", false},
      {"no port", "Host: localhost\r\n", false},
      {"an empty port", "Host: localhost:\r\n", false},
      {"an empty value", "Host: \r\n", false},
      {"the address instead of the name", "Host: 127.0.0.1:" + p + "\r\n", false},
      {"a dot after the name", "Host: localhost.:" + p + "\r\n", false},
      {"a blank inside the name", "Host: local host:" + p + "\r\n", false},
      {"a blank before the colon", "Host: localhost :" + p + "\r\n", false},
      {"a blank after the colon", "Host: localhost: " + p + "\r\n", false},
      {"a carriage return inside", "Host: localhost:" + p + "\rX\r\n", false},
      {"a stray carriage return at the end", "Host: localhost:" + p + "\r\r\n", false},
      {"a blank before the field name", " Host: localhost:" + p + "\r\n", false},
      {"a blank before the field's colon", "Host : localhost:" + p + "\r\n", false},
      {"a folded continuation", "Host: localhost:" + p + "\r\n evil.example\r\n", false},
      {"only another field naming it", "X-Forwarded-Host: localhost:" + p + "\r\n", false},
      {"no Host line", "Accept: */*\r\n", false},
      {"twice the same", "Host: localhost:" + p + "\r\nHost: localhost:" + p + "\r\n", false},
      {"a wrong one first", "Host: evil.example\r\nHost: localhost:" + p + "\r\n", false},
      {"a wrong one second", "Host: localhost:" + p + "\r\nHost: evil.example\r\n", false},
      {"another one in the body", "Host: localhost:" + p + "\r\n\r\nHost: evil.example\r\n", true},
  };
  // Every case places its header lines between this request line and one closing blank line. Case
  // is ignored in the field name and in "localhost", and blanks around the value are allowed. The
  // port must match digit for digit, and exactly one Host header must appear.
  const std::string line = "GET /authorise?code=c&state=s HTTP/1.1\r\n";
  for (const auto& c : cases) {
    EXPECT_EQ(HasLoopbackHost(line + c.headers + "\r\n", port), c.accepted) << c.name;
  }
  // Only the header lines count: a Host in the body, after the blank line, names nothing.
  EXPECT_FALSE(HasLoopbackHost(line + "\r\nHost: localhost:" + p + "\r\n", port));
  // A listener that is closed has no port that any Host could name.
  EXPECT_FALSE(HasLoopbackHost(line + "Host: localhost:-1\r\n\r\n", -1));
}

TEST(UserAgentTest, NamesTheSystemLibraryAndApplication) {
  // Names the system and the application in parentheses and after the library token, in that
  // order.
  EXPECT_EQ(BuildUserAgent("Windows", "Notes", "3.2"), "Velmora/1.0 (Windows) passgate/0x20100 Notes/3.2");
}

}  // namespace
}  // namespace velmora::pass_gate
