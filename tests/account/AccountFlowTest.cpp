// The account client against the account-service stand-in, with a scripted browser: sign-in,
// profile and picture, restart from the stored session, sign-out, refused redirects, offline
// start, the key-set fetch and the token refresh.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <csignal>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "account/AccountManager.h"
#include "account/AccountTestSupport.h"
#include "account/CodeFlowSignIn.h"
#include "account/JsonText.h"
#include "account/LoopbackListener.h"
#include "account/SessionStore.h"
#include "account/TokenManager.h"
#include "support/LogCapture.h"
#include "webapi/AccountFiles.h"
#include "webapi/AccountServiceSuite.h"
#include "webapi/AccountText.h"
#include "webapi/TextConversion.h"

namespace velmora::pass_gate {
namespace {

using namespace std::chrono_literals;
// The client id the test service accepts; it also keys the SessionStore entries that the tests
// read back.
const char* kClientId = test::kStandInClientId;

// What one visit of the scripted browser saw.
struct Visit {
  std::string signInAddress;
  // Stays 0 when the fetch of the sign-in page fails, since the status is read only after a
  // successful transfer.
  long signInStatus = 0;
  std::string redirect;        // the sign-in page's Location
  std::string forgedAnswer;    // the listener's answer to a redirect with another state
  std::string listenerAnswer;  // the listener's answer to the genuine redirect
};

// Stands in for the system browser: for every address opened it fetches the stand-in's sign-in
// page and follows its redirect to the loopback listener, on a thread of its own (the opener is
// called on the worker thread, which must go on polling the listener).
class ScriptedBrowser {
 public:
  // Installs the process's URL opener for the browser's lifetime; forgeFirst makes every visit
  // send a redirect with a replaced state before the genuine one.
  ScriptedBrowser(std::string caFile, bool forgeFirst = false)
      : mCaFile(std::move(caFile)), mForge(forgeFirst) {
    SetUrlOpener([this](const std::string& address) {
      std::lock_guard lock(mMutex);
      // The thread is recorded under the lock because the opener runs on the worker thread while
      // the test may be reading Opened().
      mThreads.emplace_back([this, address] { Run(address); });
    });
  }
  ~ScriptedBrowser() {
    // The opener goes first so no new thread can start, and its lambda, which captures this,
    // cannot run after the browser is gone.
    SetUrlOpener({});
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mMutex);
      // Threads are swapped out under the lock and joined after releasing it, because each Run
      // takes the same mutex to record its visit and would block forever otherwise.
      threads.swap(mThreads);
    }
    for (std::thread& thread : threads) thread.join();
  }
  // Returns a copy made under the lock, since Run threads append visits concurrently.
  std::vector<Visit> Visits() {
    std::lock_guard lock(mMutex);
    return mVisits;
  }
  // Counts addresses opened, not finished visits.
  std::size_t Opened() {
    std::lock_guard lock(mMutex);
    return mThreads.size();
  }

 private:
  void Run(const std::string& address) {
    Visit visit;
    visit.signInAddress = address;
    // libcurl does not follow redirects unless asked, so the sign-in page's 302 ends the transfer
    // and its Location is read below.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // The suite's CA file lets the HTTPS fetch verify the test service's certificate.
    curl_easy_setopt(curl, CURLOPT_CAINFO, mCaFile.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // The body is discarded by reporting every byte as taken, since a smaller return makes libcurl
    // abort; the unary plus turns the captureless lambda into the plain function pointer the
    // variadic curl_easy_setopt needs.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    if (curl_easy_perform(curl) == CURLE_OK) {
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &visit.signInStatus);
      char* location = nullptr;
      // The Location text belongs to the handle, so it is copied into the visit before
      // curl_easy_cleanup; it stays null when the answer had no redirect.
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (location != nullptr) visit.redirect = location;
    }
    curl_easy_cleanup(curl);

    const std::string prefix = "http://localhost:";
    // Only a redirect to the loopback listener is followed; any other Location leaves both answers
    // empty.
    if (visit.redirect.rfind(prefix, 0) == 0) {
      const std::size_t slash = visit.redirect.find('/', prefix.size());
      const std::string port = visit.redirect.substr(prefix.size(), slash - prefix.size());
      const std::string target = visit.redirect.substr(slash);
      // The replaced-state request goes first, so the test sees the listener refuse it and still
      // take the genuine redirect afterwards.
      if (mForge) visit.forgedAnswer = Get(port, ReplaceState(target, "forged00"));
      visit.listenerAnswer = Get(port, target);
    }
    // A visit is recorded only after both answers, so every visit in Visits() is complete.
    std::lock_guard lock(mMutex);
    mVisits.push_back(visit);
  }

  static std::string ReplaceState(const std::string& target, const std::string& state) {
    // Cuts the target at "&state=" and appends the new state, so parameters after state are
    // dropped: "/authorise?code=c&state=s" becomes "/authorise?code=c&state=forged00".
    return target.substr(0, target.find("&state=")) + "&state=" + state;
  }

  static std::string Get(const std::string& port, const std::string& target) {
    // Speaks raw HTTP/1.1 to the listener; "not connected" is returned for a refused connection,
    // so every comparison with an expected answer fails.
    test::LoopbackClient client(std::stoi(port));
    if (!client.Connected()) return "not connected";
    client.Send("GET " + target + " HTTP/1.1\r\nHost: localhost:" + port +
                "\r\nUser-Agent: scripted\r\n\r\n");
    return client.ReceiveAnswer(8000);
  }

  std::string mCaFile;
  bool mForge;
  std::mutex mMutex;
  std::vector<std::thread> mThreads;
  std::vector<Visit> mVisits;
};

// The outcome a completion received.
struct Outcome {
  Response response;
  std::unique_ptr<UserDetails> details;
};

class AccountFlowTest : public test::AccountServiceSuite {
 protected:
  void SetUp() override {
    // The suite's setup runs first, then the stored account data is reset, so no test sees another
    // test's stored account data.
    test::AccountServiceSuite::SetUp();
    test::ResetAccountData();
  }
  void TearDown() override {
    test::ResetAccountData();
    test::AccountServiceSuite::TearDown();
  }

  // Both servers are the one test origin; the confirmation page is origin + "/signed-in", where
  // the listener's See Other answer sends the browser.
  static AccountDeployment Deployment(const std::string& origin = sOrigin) {
    AccountDeployment deployment;
    deployment.clientId = kClientId;
    deployment.productCode = "RWS-TEST";
    deployment.authServerUrl = origin;
    deployment.apiServerUrl = origin;
    deployment.confirmationPageUrl = origin + "/signed-in";
    return deployment;
  }

  static std::unique_ptr<AccountManager> MakeManager() {
    auto manager =
        std::make_unique<AccountManager>(kClientId, "RWS-TEST", "Tests", "1.0", true, Deployment());
    AccountManager* raw = manager.get();
    // With no event loop in the tests, the wake-up calls RunQueuedCallbacks straight away on
    // whichever thread wakes the manager.
    manager->SetWakeUpCallback([raw] { raw->RunQueuedCallbacks(); });
    return manager;
  }

  // Runs one operation and waits for its completion.
  static Outcome Wait(const std::function<void(UserDetailsCompletion)>& operation,
                      std::chrono::seconds timeout = 30s) {
    // The promise is shared because std::function needs a copyable callable and std::promise is
    // move-only; sharing also keeps it alive for a completion that arrives after a timeout.
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    operation([promise](const Response& response, std::unique_ptr<UserDetails> details) {
      promise->set_value(Outcome{response, std::move(details)});
    });
    // On timeout the failure is recorded and an error Outcome returned, so the test goes on to
    // fail its own checks instead of blocking in future.get().
    if (future.wait_for(timeout) != std::future_status::ready) {
      ADD_FAILURE() << "no completion";
      return Outcome{Response::Error("timed out"), nullptr};
    }
    return future.get();
  }

  static Response WaitSignOut(AccountManager& manager) {
    auto promise = std::make_shared<std::promise<Response>>();
    std::future<Response> future = promise->get_future();
    manager.SignOut([promise](const Response& response) { promise->set_value(response); });
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
    return future.get();
  }

  static std::vector<nlohmann::json> Requests(const std::string& method, const std::string& path) {
    std::vector<nlohmann::json> found;
    // The service answers {"requests": true} with its log of received requests, each with method,
    // target and body_base64.
    for (const nlohmann::json& request : nlohmann::json::parse(Send("{\"requests\": true}"))) {
      const std::string target = request["target"];
      // The query is ignored: "/oauth2/auth?x=1" matches "/oauth2/auth", and a target without '?'
      // is compared whole.
      if (request["method"] == method && target.substr(0, target.find('?')) == path) found.push_back(request);
    }
    return found;
  }
};

std::vector<std::string> QueryKeys(const std::string& address) {
  std::vector<std::string> keys;
  // Text after the first '?' is split at '&'; without a '?', npos + 1 wraps to 0 and the whole
  // text is the query, hence the leading "?" on form bodies. "?a=1&b" gives {"a", "b"}.
  for (const std::string& pair : SplitString(address.substr(address.find('?') + 1), '&'))
    keys.push_back(pair.substr(0, pair.find('=')));
  return keys;
}

std::string QueryValue(const std::string& address, const std::string& key) {
  for (const std::string& pair : SplitString(address.substr(address.find('?') + 1), '&')) {
    // The prefix includes '=', so "code" does not match "code_challenge=…"; the value comes back
    // still URL-encoded, and a missing key gives the empty text.
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
  }
  return {};
}

TEST_F(AccountFlowTest, SignsInThroughTheBrowserRestartsFromTheStoredSessionAndSignsOut) {
  {
    ScriptedBrowser browser(CaFile());
    std::unique_ptr<AccountManager> manager = MakeManager();
    // The listener is bound before SignIn, and its port goes into the redirect_uri checked below.
    const int port = manager->LoopbackPort();
    ASSERT_GT(port, 0);
    Outcome outcome = Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); });
    ASSERT_TRUE(outcome.response.IsSuccess()) << outcome.response.ErrorText();
    EXPECT_EQ(outcome.response.Status(), 200);
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->sub, "user-0001");
    EXPECT_EQ(outcome.details->email, "tester@example.com");
    // The picture is cached beside AvatarFilePath with an extension chosen from its content type;
    // the file starts with the PNG signature.
    EXPECT_EQ(outcome.details->cachedPicturePath, AvatarFilePath() + ".png");
    EXPECT_EQ(ReadWholeFile(outcome.details->cachedPicturePath).substr(0, 8), "\x89PNG\r\n\x1a\n");

    const std::vector<Visit> visits = browser.Visits();
    ASSERT_EQ(visits.size(), 1u);
    const Visit& visit = visits[0];
    EXPECT_EQ(visit.signInAddress.substr(0, visit.signInAddress.find('?')), sOrigin + "/oauth2/auth");
    // The sign-in address must carry exactly these keys, in this order.
    EXPECT_EQ(QueryKeys(visit.signInAddress),
              (std::vector<std::string>{"response_type", "client_id", "scope", "state", "nonce",
                                        "redirect_uri", "code_challenge", "code_challenge_method"}));
    EXPECT_EQ(QueryValue(visit.signInAddress, "scope"), "openid%20offline%20products%3Awrite");
    // The redirect_uri is compared still encoded: ':' as %3A and '/' as %2F.
    EXPECT_EQ(QueryValue(visit.signInAddress, "redirect_uri"),
              "http%3A%2F%2Flocalhost%3A" + std::to_string(port) + "%2Fauthorise");
    EXPECT_EQ(QueryValue(visit.signInAddress, "code_challenge_method"), "S256");
    // A SHA-256 digest is 32 bytes; in base64url without fill that is 43 characters (ten groups of
    // three bytes give 40, the last two bytes give 3).
    EXPECT_EQ(QueryValue(visit.signInAddress, "code_challenge").size(), 43u);
    EXPECT_EQ(visit.signInStatus, 302);
    // After the genuine redirect the listener sends the browser on to the deployment's
    // confirmation page.
    EXPECT_EQ(visit.listenerAnswer, LoopbackListener::SeeOtherAnswer(sOrigin + "/signed-in", kClientId));

    // The code went to the token endpoint with the verifier whose S256 challenge the sign-in
    // address carried.
    const std::vector<nlohmann::json> exchanges = Requests("POST", "/oauth2/token");
    ASSERT_EQ(exchanges.size(), 1u);
    // The service logs bodies in base64, so the form text is decoded before its keys are read.
    const std::string body = Base64DecodeStandard(exchanges[0]["body_base64"].get<std::string>());
    EXPECT_EQ(QueryKeys("?" + body),
              (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id", "code_verifier"}));
    EXPECT_EQ(CodeFlowSignIn::CodeChallenge(QueryValue("?" + body, "code_verifier")),
              QueryValue(visit.signInAddress, "code_challenge"));
    EXPECT_EQ(Requests("POST", "/v1/events").size(), 1u);
  }

  // A restart: the stored session signs the user in without a browser, and the unchanged
  // picture is not fetched again.
  Send("{\"clear\": true}");
  {
    ScriptedBrowser browser(CaFile());
    std::unique_ptr<AccountManager> manager = MakeManager();
    Outcome outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
    ASSERT_TRUE(outcome.response.IsSuccess()) << outcome.response.ErrorText();
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->sub, "user-0001");
    EXPECT_EQ(browser.Opened(), 0u);
    EXPECT_TRUE(Requests("GET", "/picture/avatar.png").empty());

    // Sign-out empties the stored profile and deletes the picture.
    const Response signedOut = WaitSignOut(*manager);
    EXPECT_TRUE(signedOut.IsSuccess());
    EXPECT_FALSE(SessionStore::LoadUserDetails(kClientId));
    EXPECT_FALSE(FileExists(AvatarFilePath() + ".png"));
    EXPECT_EQ(SessionStore::LoadToken(kClientId), "");

    outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
    // Once signed out, a profile request fails with this text and a 401, and no stored profile is
    // handed out.
    EXPECT_EQ(outcome.response.ErrorText(), "Error retrieving user details");
    EXPECT_EQ(outcome.response.Status(), 401);
    EXPECT_FALSE(outcome.details);
  }
}

TEST_F(AccountFlowTest, ARedirectWithAnotherStateIsRefusedAndTheSignInKeepsWaiting) {
  ScriptedBrowser browser(CaFile(), /*forgeFirst=*/true);
  std::unique_ptr<AccountManager> manager = MakeManager();
  Outcome outcome = Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); });
  ASSERT_TRUE(outcome.response.IsSuccess()) << outcome.response.ErrorText();
  ASSERT_TRUE(outcome.details);
  const std::vector<Visit> visits = browser.Visits();
  ASSERT_EQ(visits.size(), 1u);
  // The listener answers the replaced state with Not Found and keeps waiting for the genuine
  // redirect.
  EXPECT_EQ(visits[0].forgedAnswer, LoopbackListener::NotFoundAnswer());
  // The first 22 characters are exactly the status line "HTTP/1.1 303 See Other".
  EXPECT_EQ(visits[0].listenerAnswer.substr(0, 22), "HTTP/1.1 303 See Other");
}

TEST_F(AccountFlowTest, ARefusedSignInNeverCompletesAndDestructionDropsIt) {
  // With this fault the service refuses the sign-in, and the listener answers the browser with Not
  // Found.
  Send("{\"faults\": [\"deny-sign-in\"]}");
  bool called = false;
  {
    ScriptedBrowser browser(CaFile());
    std::unique_ptr<AccountManager> manager = MakeManager();
    manager->SignIn([&](const Response&, std::unique_ptr<UserDetails>) { called = true; });
    // Waits for the visit at most 200 × 50 ms, 10 seconds.
    for (int i = 0; i < 200 && browser.Visits().empty(); ++i) std::this_thread::sleep_for(50ms);
    const std::vector<Visit> visits = browser.Visits();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].listenerAnswer, LoopbackListener::NotFoundAnswer());
    // Destroying the manager while the sign-in still waits drops its completion uncalled; the
    // browser's threads are then joined before called is checked.
    manager.reset();
  }
  EXPECT_FALSE(called);
}

TEST_F(AccountFlowTest, OfflineStartGivesTheStoredProfileOnlyWithVerifiedTokensOfTheSameUser) {
  {
    ScriptedBrowser browser(CaFile());
    std::unique_ptr<AccountManager> manager = MakeManager();
    ASSERT_TRUE(Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); }).details);
  }
  // Answers that break off mid-body: no HTTP answer, status 0, as without a connection.
  Send("{\"faults\": [\"cut-body\"]}");
  std::unique_ptr<AccountManager> manager = MakeManager();
  Outcome outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
  EXPECT_FALSE(outcome.response.IsSuccess());
  // A cut-off body gives no HTTP answer, so the status is 0, and the stored profile of the stored
  // tokens' user is handed out.
  EXPECT_EQ(outcome.response.Status(), 0);
  ASSERT_TRUE(outcome.details);
  EXPECT_EQ(outcome.details->sub, "user-0001");

  // A stored profile of another user than the stored tokens' is not handed out.
  UserDetails other = *outcome.details;
  other.sub = "someone-else";
  // The stored profile now names another subject than the stored tokens, so the offline request
  // hands out nothing.
  ASSERT_TRUE(SessionStore::SaveUserDetails(kClientId, other));
  outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
  EXPECT_EQ(outcome.response.Status(), 0);
  EXPECT_FALSE(outcome.details);
}

TEST_F(AccountFlowTest, AServerErrorGivesTheStoredProfileAndKeepsTheSession) {
  ScriptedBrowser browser(CaFile());
  std::unique_ptr<AccountManager> manager = MakeManager();
  ASSERT_TRUE(Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); }).details);
  // The service fails (500): its short error text and the stored profile, as without a
  // connection; nobody is signed out.
  Send("{\"faults\": [\"server-error\"]}");
  Outcome outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
  EXPECT_EQ(outcome.response.ErrorText(), "The stand-in was asked to fail.");
  EXPECT_EQ(outcome.response.Status(), 500);
  ASSERT_TRUE(outcome.details);
  EXPECT_EQ(outcome.details->email, "tester@example.com");
  // The stored token entry survives: a server error signs nobody out.
  EXPECT_NE(SessionStore::LoadToken(kClientId), "");

  // A restart while it fails signs in from the stored profile too, and the service answers again
  // for the same session once it is back.
  manager.reset();
  manager = MakeManager();
  // A fresh manager reads the stored session while the fault is on and still gives the stored
  // profile.
  outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
  EXPECT_EQ(outcome.response.Status(), 500);
  ASSERT_TRUE(outcome.details);
  Send("{\"faults\": []}");
  outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
  EXPECT_TRUE(outcome.response.IsSuccess()) << outcome.response.ErrorText();
  ASSERT_TRUE(outcome.details);
  // Across the restart and the recovery, the browser was opened only for the first sign-in.
  EXPECT_EQ(browser.Opened(), 1u);
}

TEST_F(AccountFlowTest, AKeyStoreThatFailsOnceAtStartKeepsTheSignedInSession) {
  auto flaky = std::make_shared<test::FlakyCredentialStore>();
  // Account data is reset with a credential store whose read failures the test schedules.
  test::ResetAccountData(flaky);
  ScriptedBrowser browser(CaFile());
  {
    std::unique_ptr<AccountManager> manager = MakeManager();
    ASSERT_TRUE(Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); }).details);
  }
  const std::string stored = SessionStore::LoadToken(kClientId);
  ASSERT_NE(stored, "");
  // The restart's first look at the key fails; the session is read again at the first request.
  flaky->failures = 1;
  std::unique_ptr<AccountManager> manager = MakeManager();
  const Outcome outcome =
      Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
  EXPECT_TRUE(outcome.response.IsSuccess()) << outcome.response.ErrorText();
  ASSERT_TRUE(outcome.details);
  EXPECT_EQ(outcome.details->email, "tester@example.com");
  EXPECT_EQ(browser.Opened(), 1u);
  EXPECT_EQ(SessionStore::LoadToken(kClientId), stored);
}

TEST_F(AccountFlowTest, ASessionThatCannotBeStoredStillSignsInAndIsSaidOnce) {
  // A full disk (no file of more than 1 KiB can be written: the key file and the picture fit, the
  // session file does not), and a session path that is a folder.
  for (const std::string how : {"full disk", "folder"}) {
    SCOPED_TRACE(how);
    test::ResetAccountData();
    // A write that succeeds first: the warning is said once per run of failures.
    ASSERT_TRUE(SessionStore::SaveToken(kClientId, ""));
    // The session file is removed so that the sign-in has to create it.
    DeleteFileUtf8(SessionFilePath());
    if (how == "folder") {
      // The trailing '/' makes CreateFolders create the session path itself as a folder, so
      // opening it as a file fails.
      ASSERT_TRUE(CreateFolders(SessionFilePath() + "/"));
    }
    ScriptedBrowser browser(CaFile());
    std::unique_ptr<AccountManager> manager = MakeManager();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; with it
    // ignored, the write fails with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    Outcome outcome;
    {
      rw::test::WarningCapture warnings;
      if (how == "full disk") {
        rlimit small = before;
        // Only the soft limit drops, to 1024 bytes, so it can be raised back to the saved value
        // afterwards.
        small.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      }
      outcome = Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); });
      ::setrlimit(RLIMIT_FSIZE, &before);
      // Exactly one warning for the whole sign-in, however many writes fail.
      EXPECT_EQ(warnings.Containing("The account session could not be stored"), 1u);
    }
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(outcome.response.IsSuccess()) << outcome.response.ErrorText();
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->email, "tester@example.com");
    // Signed in for this run: the profile is fetched again with the tokens held in memory.
    outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
    EXPECT_TRUE(outcome.response.IsSuccess()) << outcome.response.ErrorText();
    // Nothing readable was stored: the token entry reads as empty.
    EXPECT_EQ(SessionStore::LoadToken(kClientId), "");
    manager.reset();
    // In the folder case a folder sits at the session path; it is removed here before the next
    // case.
    RemoveFolder(SessionFilePath());
  }
}

TEST_F(AccountFlowTest, AStalledTokenExchangeEndsTheSignInWithAConnectionError) {
  // Short transfer limits make the stalled answer time out well inside the 10 seconds checked
  // below.
  internal::SetTransferLimits(test::ShortTransferLimits());
  Send(R"({"misbehave": {"/oauth2/token": "stall"}})");
  ScriptedBrowser browser(CaFile());
  std::unique_ptr<AccountManager> manager = MakeManager();
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // A timeout ends like a lost connection: the timed-out text, status 0 and no profile.
  EXPECT_EQ(outcome.response.ErrorText(), internal::kTimedOutError);
  EXPECT_EQ(outcome.response.Status(), 0);
  EXPECT_FALSE(outcome.details);
}

TEST_F(AccountFlowTest, AStalledProfileAndAHugeOrEndlessPictureEndWithinTheirLimits) {
  {
    ScriptedBrowser browser(CaFile());
    std::unique_ptr<AccountManager> manager = MakeManager();
    ASSERT_TRUE(Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); }).details);
  }
  // The short limits are set only after the sign-in, so just the stalled and oversized transfers
  // below run under them.
  internal::SetTransferLimits(test::ShortTransferLimits());
  std::unique_ptr<AccountManager> manager = MakeManager();
  test::ResetPeakMemory();
  // Peak memory is reset, and the resident size now is the base the growth is measured from.
  const long baseKiB = test::ResidentKiB();
  // A stalled user-info answer: the stored profile, as without a connection.
  Send(R"({"misbehave": {"/userinfo": "stall"}})");
  auto started = std::chrono::steady_clock::now();
  Outcome outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  EXPECT_EQ(outcome.response.ErrorText(), internal::kTimedOutError);
  ASSERT_TRUE(outcome.details);

  // A newer picture that never ends, or announces 2 GiB: the profile still completes and the old
  // picture stays; nothing large reaches the disk.
  int version = 0;
  for (const std::string how : {"endless", "huge", "trickle"}) {
    SCOPED_TRACE(how);
    // Each case raises picture_updated_at (1800000001, 1800000002, 1800000003), so the picture is
    // newer each time and is fetched again.
    Send(R"({"user": {"sub": "user-0001", "email": "tester@example.com", "picture": ")" + sOrigin +
         R"(/picture/new.png", "picture_updated_at": )" + std::to_string(1800000000 + ++version) + "}}");
    Send(nlohmann::json{{"misbehave", {{"/picture/new.png", how}}}}.dump());
    started = std::chrono::steady_clock::now();
    outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    // The profile still ends with 200 though its picture transfer failed.
    EXPECT_EQ(outcome.response.Status(), 200) << outcome.response.ErrorText();
    ASSERT_TRUE(outcome.details);
    EXPECT_EQ(outcome.details->cachedPicturePath, AvatarFilePath() + ".png");
    // The avatar file is still the small original picture; none of the large one was written
    // there.
    EXPECT_LT(ReadWholeFile(AvatarFilePath() + ".png").size(), 1024u);
  }
  const long growthKiB = test::PeakKiB() - baseKiB;
  std::cout << "peak memory growth over the stalled and oversized account requests: " << growthKiB / 1024
            << " MiB\n";
  // Growth is in KiB: 64 × 1024 KiB is 64 MiB, plus the suite's allowance for allocator overhead.
  EXPECT_LT(growthKiB, 64 * 1024 + test::kAllocatorSlackKiB);
}

TEST_F(AccountFlowTest, ATokenAnswerWithAnotherNonceIsNeverStored) {
  // The service issues an identity token whose nonce differs from the one the sign-in sent.
  Send("{\"faults\": [\"wrong-nonce\"]}");
  ScriptedBrowser browser(CaFile());
  std::unique_ptr<AccountManager> manager = MakeManager();
  const Outcome outcome = Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); });
  EXPECT_EQ(outcome.response.ErrorText(), "Error retrieving user details");
  // The token transfer itself succeeded, so its status 200 is passed on; only the nonce check
  // refused the answer.
  EXPECT_EQ(outcome.response.Status(), 200);
  EXPECT_FALSE(outcome.details);
  EXPECT_EQ(SessionStore::LoadToken(kClientId), "");
  // The refused token answer stops the flow before any user-info request.
  EXPECT_TRUE(Requests("GET", "/userinfo").empty());
}

TEST_F(AccountFlowTest, ThePictureFollowsTheServiceAndLocalFieldsStayLocal) {
  ScriptedBrowser browser(CaFile());
  std::unique_ptr<AccountManager> manager = MakeManager();
  ASSERT_TRUE(Wait([&](UserDetailsCompletion done) { manager->SignIn(std::move(done)); }).details);
  ASSERT_TRUE(FileExists(AvatarFilePath() + ".png"));
  // Sets the service's user answer with a picture address and update time in seconds; extra is
  // appended raw inside the JSON object.
  const auto user = [&](std::int64_t pictureTime, const std::string& picture, const std::string& extra = "") {
    Send(R"({"user": {"sub": "user-0001", "email": "tester@example.com", "picture": ")" + picture +
         R"(", "picture_updated_at": )" + std::to_string(pictureTime) + extra + "}}");
  };
  const auto details = [&] {
    Outcome outcome = Wait([&](UserDetailsCompletion done) { manager->RequestUserDetails(std::move(done)); });
    EXPECT_EQ(outcome.response.Status(), 200) << outcome.response.ErrorText();
    return outcome.details ? *outcome.details : UserDetails();
  };
  const std::string picture = sOrigin + "/picture/avatar";

  // A newer JPEG replaces the PNG.
  Send(R"({"picture": {"content_type": "image/jpeg"}})");
  user(1700000100, picture);
  UserDetails now = details();
  // The newer JPEG picture is stored with the .jpg extension and the earlier .png is deleted.
  EXPECT_EQ(now.cachedPicturePath, AvatarFilePath() + ".jpg");
  EXPECT_TRUE(FileExists(AvatarFilePath() + ".jpg"));
  EXPECT_FALSE(FileExists(AvatarFilePath() + ".png"));

  // A content type outside the table stores nothing and keeps the old fields.
  Send(R"({"picture": {"content_type": "image/png; charset=binary"}})");
  user(1700000200, picture);
  // This content type is not matched, so nothing is stored and the path and update time stay from
  // the JPEG, 1700000100.
  now = details();
  EXPECT_EQ(now.cachedPicturePath, AvatarFilePath() + ".jpg");
  EXPECT_EQ(now.cachedPictureLastUpdateDate, UserDetails::TimePoint(std::chrono::seconds(1700000100)));

  // The local fields of an answer are never taken, and only picture files are ever deleted.
  const std::string victim = rw::test::TestHome() + "/keep-me.txt";
  ASSERT_TRUE(WriteWholeFile(victim, "precious"));
  // The stored profile's picture path now points at a file that is not a picture.
  ASSERT_TRUE(SessionStore::SaveUserDetails(kClientId, [&] {
    UserDetails stored = now;
    stored.cachedPicturePath = victim;
    return stored;
  }()));
  // The answer has no picture and names the victim as cached_picture_path; that local field is not
  // taken from it.
  user(1700000300, "", R"(, "cached_picture_path": ")" + victim + "\"");
  now = details();
  EXPECT_EQ(now.cachedPicturePath, victim) << "carried over from the stored profile";
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  UserDetails bare;
  bare.sub = "user-0001";
  // A stored profile with only a subject: the carried-over path is now empty, and the victim file
  // is still untouched.
  ASSERT_TRUE(SessionStore::SaveUserDetails(kClientId, bare));
  now = details();
  EXPECT_EQ(now.cachedPicturePath, "");
  EXPECT_EQ(ReadWholeFile(victim), "precious");
}

// A token answer of the stand-in, fetched by hand (sign-in page, then code exchange).
class TokenManagerStandInTest : public AccountFlowTest {
 protected:
  static std::string TokenAnswerText() {
    // The 32-character text in base64url without fill is a 43-character verifier.
    const std::string verifier = Base64UrlEncode("Ab3dEf6hIj9kLm2oPq5sTu8wXy1zAb4d", 1, 0);
    // Built by hand with a fixed state, nonce and port 41401; nothing listens there, because the
    // code is read from the service's answer instead of being followed.
    const std::string address =
        sOrigin + "/oauth2/auth?response_type=code&client_id=" + UrlEncode(kClientId) +
        "&scope=openid&state=st4te&nonce=n0nce&redirect_uri=" + UrlEncode(LoopbackRedirectUriFor(41401)) +
        "&code_challenge=" + CodeFlowSignIn::CodeChallenge(verifier) + "&code_challenge_method=S256";
    const std::string answer = Send(nlohmann::json{{"sign_in", address}}.dump());
    // The text from the answer's first '?' on is searched for the code; QueryValue skips the '?'
    // itself.
    const std::string code = QueryValue(answer.substr(answer.find('?')), "code");
    internal::WebApiCodeFlowTokenRequest exchange(sOrigin, kClientId, code, verifier, "n0nce", 41401,
                                                  [](const Response&) {});
    // Performed directly, without the worker; form-post header lines ignore the access token, so
    // an empty one is passed.
    exchange.Perform("");
    EXPECT_TRUE(exchange.GetResponse().IsSuccess()) << exchange.GetResponse().ErrorText();
    return exchange.GetResponse().Body();
  }
  static std::string LoopbackRedirectUriFor(int port) {
    return "http://localhost:" + std::to_string(port) + "/authorise";
  }
  AppIdentity mIdentity{kClientId, "P", "Tests", "1.0", 1, Deployment()};
};

TEST_F(TokenManagerStandInTest, AnUnknownKeyIdFetchesTheKeySetOnce) {
  TokenManager tokens(mIdentity);
  EXPECT_FALSE(tokens.IsSignedIn());
  const std::string first = TokenAnswerText();
  const std::string second = TokenAnswerText();
  // The log is cleared after both exchanges, so only the TokenManager's key-set fetches are
  // counted.
  Send("{\"clear\": true}");
  // The first answer's key id is not yet known, so storing it fetches the key set once.
  tokens.StoreTokensFromResponse(first);
  EXPECT_TRUE(tokens.IsSignedIn());
  EXPECT_EQ(Requests("GET", "/.well-known/jwks.json").size(), 1u);
  tokens.StoreTokensFromResponse(second);
  EXPECT_EQ(Requests("GET", "/.well-known/jwks.json").size(), 1u) << "the key is known now";
  EXPECT_EQ(ParseJsonOrNull(SessionStore::LoadToken(kClientId))["access_token"],
            ParseJsonOrNull(second)["access_token"]);

  // A key id the key set does not hold: one more fetch, and the answer is not taken.
  const std::string foreign =
      test::TokenAnswer(test::SharedSigner().Sign(test::GoodHeader("unknown-kid"), test::GoodPayload()), 1)
          .dump();
  tokens.StoreTokensFromResponse(foreign);
  EXPECT_EQ(Requests("GET", "/.well-known/jwks.json").size(), 2u);
  // The refused answer leaves the earlier tokens stored and the user signed in.
  EXPECT_TRUE(tokens.IsSignedIn());
  EXPECT_EQ(ParseJsonOrNull(SessionStore::LoadToken(kClientId))["access_token"],
            ParseJsonOrNull(second)["access_token"]);
}

TEST_F(TokenManagerStandInTest, RefreshesOnlyWhenFewerThanFiveMinutesAreLeft) {
  TokenManager tokens(mIdentity);
  tokens.StoreTokensFromResponse(TokenAnswerText());
  const auto setSecondsLeft = [&](std::int64_t left) -> std::string {
    nlohmann::json stored = ParseJsonOrNull(SessionStore::LoadToken(kClientId));
    // Sets the creation date so that expires_in minus the elapsed time equals left: with
    // expires_in 3600 and left 400, the token was made 3200 seconds ago and 400 remain.
    stored["access_token_creation_date"] =
        test::NowSeconds() - stored["expires_in"].get<std::int64_t>() + left;
    EXPECT_TRUE(SessionStore::SaveToken(kClientId, stored.dump()));
    return stored["access_token"].get<std::string>();
  };

  // Each check is a restart: the tokens are read from the session file once, then kept.
  Send("{\"clear\": true}");
  std::string before = setSecondsLeft(400);
  // With 400 seconds left, a fresh TokenManager returns the stored token and sends no refresh.
  EXPECT_EQ(TokenManager(mIdentity).GetAccessToken(), before);
  EXPECT_TRUE(Requests("POST", "/oauth2/token").empty());

  // With 200 seconds left, the first GetAccessToken refreshes.
  before = setSecondsLeft(200);
  TokenManager restarted(mIdentity);
  const std::string after = restarted.GetAccessToken();
  EXPECT_FALSE(after.empty());
  EXPECT_NE(after, before);
  EXPECT_EQ(Requests("POST", "/oauth2/token").size(), 1u);
  EXPECT_EQ(ParseJsonOrNull(SessionStore::LoadToken(kClientId))["access_token"], after);
  EXPECT_EQ(restarted.GetAccessToken(), after) << "the refreshed tokens are kept";
  EXPECT_EQ(Requests("POST", "/oauth2/token").size(), 1u);

  // A refused refresh goes without an access token but keeps the stored entry.
  setSecondsLeft(-10);
  nlohmann::json stored = ParseJsonOrNull(SessionStore::LoadToken(kClientId));
  // An expired token with a refresh token the service does not know: the refresh is refused.
  stored["refresh_token"] = "unknown";
  ASSERT_TRUE(SessionStore::SaveToken(kClientId, stored.dump()));
  EXPECT_EQ(TokenManager(mIdentity).GetAccessToken(), "");
  EXPECT_EQ(ParseJsonOrNull(SessionStore::LoadToken(kClientId))["refresh_token"], "unknown");
}

TEST_F(TokenManagerStandInTest, ARefreshForAnotherUserDropsTheStoredTokens) {
  // Stored: an identity of another user (signed with a key of the test) with the stand-in's
  // genuine refresh token, due for refresh.
  const nlohmann::json genuine = ParseJsonOrNull(TokenAnswerText());
  internal::WebApiGetJWKSetRequest keySet(sOrigin, [](const Response&) {});
  keySet.Perform("");
  KeyMap keys = ParseJwks(keySet.GetResponse().Body());
  ASSERT_EQ(keys.size(), 1u);
  // The test key is stored next to the service's own key, so the other user's identity token
  // verifies.
  keys["test-kid"] = test::SharedSigner().PublicKey();
  ASSERT_TRUE(KeysToJson(kClientId, keys));
  nlohmann::json payload = test::GoodPayload("someone-else");
  // Issuer and audience match the deployment, so only the subject differs from a genuine token.
  payload["iss"] = sOrigin + "/";
  payload["aud"] = {kClientId};
  nlohmann::json stored = test::TokenAnswer(test::SharedSigner().Sign(test::GoodHeader("test-kid"), payload),
                                            test::NowSeconds() - 3500);
  // The genuine refresh token makes the service answer for its own user, whose subject differs
  // from the stored one.
  stored["refresh_token"] = genuine["refresh_token"];
  ASSERT_TRUE(SessionStore::SaveToken(kClientId, stored.dump()));

  TokenManager tokens(mIdentity);
  ASSERT_TRUE(tokens.IsSignedIn());
  Send("{\"clear\": true}");
  // The refresh answer belongs to another subject, so no access token is given, the stored entry
  // is emptied and the user is signed out.
  EXPECT_EQ(tokens.GetAccessToken(), "");
  EXPECT_EQ(Requests("POST", "/oauth2/token").size(), 1u);
  EXPECT_EQ(SessionStore::LoadToken(kClientId), "");
  EXPECT_FALSE(tokens.IsSignedIn());
}

TEST_F(AccountFlowTest, DeviceSignInPollsUntilConfirmedAndFetchesTheProfile) {
  std::unique_ptr<AccountManager> manager = MakeManager();
  auto started = std::make_shared<std::promise<Response>>();
  std::future<Response> startedFuture = started->get_future();
  // The start completion gets the user code as its body.
  manager->StartDeviceSignIn([started](const Response& response) { started->set_value(response); });
  ASSERT_EQ(startedFuture.wait_for(20s), std::future_status::ready);
  const Response start = startedFuture.get();
  ASSERT_TRUE(start.IsSuccess()) << start.ErrorText();
  EXPECT_EQ(start.Body(), manager->GetDeviceUserCode());
  EXPECT_EQ(start.Body().size(), 8u);
  EXPECT_EQ(manager->GetDeviceVerificationUri(false), sOrigin + "/device");
  // With true, the verification address carries the user code as a query parameter.
  EXPECT_EQ(manager->GetDeviceVerificationUri(true), sOrigin + "/device?user_code=" + start.Body());

  const Outcome outcome =
      Wait([&](UserDetailsCompletion done) { manager->PollDeviceSignIn(std::move(done)); });
  ASSERT_TRUE(outcome.response.IsSuccess()) << outcome.response.ErrorText();
  ASSERT_TRUE(outcome.details);
  EXPECT_EQ(outcome.details->sub, "user-0001");
  EXPECT_EQ(Requests("POST", "/oauth2/device_token").size(), 2u) << "pending once, then granted";
}

TEST_F(AccountFlowTest, EmptyCompletionsQueueNothing) {
  std::unique_ptr<AccountManager> manager = MakeManager();
  // Each operation given an empty completion returns without queueing a request, so the device
  // user code is never fetched.
  manager->SignIn({});
  manager->RequestUserDetails({});
  manager->SignOut({});
  manager->StartDeviceSignIn({});
  EXPECT_EQ(manager->PendingRequestCount(), 0);
  EXPECT_EQ(manager->GetDeviceUserCode(), "");
}

}  // namespace
}  // namespace velmora::pass_gate
