// Sign-in of the main window through the account client against the account-service stand-in,
// with a scripted browser: the window enables and shows the e-mail, the privileged state follows
// only a verified identity, "Change User" signs in again, and a refused sign-in after "Change User"
// saves the workspace and ends the program with status 1.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "app/AccountShell.h"
#include "app/AppMainWindow.h"
#include "editor/access/AccessRule.h"
#include "webapi/AccountFiles.h"
#include "webapi/AccountServiceSuite.h"

namespace {

using velmora::pass_gate::test::AccountServiceSuite;

// Stands in for the system browser: fetches each address opened and follows its redirects (the
// sign-in page to the loopback listener, the listener to the confirmation page), on a thread of
// its own, as the account worker must go on serving the listener meanwhile.
class FollowingBrowser {
 public:
  explicit FollowingBrowser(std::string caFile) : mCaFile(std::move(caFile)) {
    velmora::pass_gate::SetUrlOpener([this](const std::string& address) {
      std::lock_guard lock(mMutex);
      ++mOpened;
      mThreads.emplace_back([this, address] { Follow(address); });
    });
  }
  ~FollowingBrowser() {
    velmora::pass_gate::SetUrlOpener({});
    std::lock_guard lock(mMutex);
    for (std::thread& thread : mThreads) thread.join();
  }
  int Opened() {
    std::lock_guard lock(mMutex);
    return mOpened;
  }

 private:
  void Follow(const std::string& address) const {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, mCaFile.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  }

  std::string mCaFile;
  std::mutex mMutex;
  std::vector<std::thread> mThreads;
  int mOpened = 0;
};

// A workspace that notes each save in a file (the file survives the process's end).
class NotingLibrary : public NullShellLibrary {
 public:
  explicit NotingLibrary(std::string notePath) : mNotePath(std::move(notePath)) {}
  bool SaveWorkspace() override {
    std::ofstream(mNotePath, std::ios::app) << "saved\n";
    return true;
  }

 private:
  std::string mNotePath;
};

class SignInTest : public AccountServiceSuite {
 protected:
  static void SetUpTestSuite() {
    AccountServiceSuite::SetUpTestSuite();
    if (!sService) return;
    // The stand-in's test user is on the privileged list.
    const std::string config = rw::test::TestHome() + "/sign-in.conf";
    std::ofstream(config) << "[account]\nclient_id = " << velmora::pass_gate::test::kStandInClientId
                          << "\nproduct_code = RWS-TEST\nauth_server_url = " << sOrigin
                          << "\napi_server_url = " << sOrigin << "\nconfirmation_page_url = " << sOrigin
                          << "/signed-in\nextra_ca_file = " << CaFile()
                          << "\n[shell]\nprivileged_accounts = tester@example.com\n";
    std::string error;
    ASSERT_TRUE(rw::DeploymentConfig::LoadFrom(config, error)) << error;
  }
  static void TearDownTestSuite() {
    AccountServiceSuite::TearDownTestSuite();
    std::string error;
    rw::DeploymentConfig::LoadFrom(std::getenv(rw::DeploymentConfig::kPathVariable), error);
  }
  void SetUp() override {
    AccountServiceSuite::SetUp();
    rwtest::EnsureShellApplication();
  }

  static QString Label(AppMainWindow& window) { return window.findChild<QLabel*>("StatusLabel")->text(); }
  // Waits up to 30 seconds for the status label to show the e-mail.
  static bool SignedInAs(AppMainWindow& window, const char* email) {
    return QTest::qWaitFor([&] { return Label(window) == QString::fromLatin1(email); }, 30000);
  }
};

TEST_F(SignInTest, SignsInThroughTheBrowserChangesUserAndRestartsFromTheStoredProfile) {
  {
    FollowingBrowser browser(CaFile());
    AppMainWindow window(nullptr, [] { return MakeAccountShell(); });
    EXPECT_EQ(Label(window), "Not connected");
    EXPECT_FALSE(window.menuBar()->isEnabled());
    ASSERT_TRUE(SignedInAs(window, "tester@example.com")) << Label(window).toStdString();
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_TRUE(IsPrivilegedUser());
    EXPECT_EQ(browser.Opened(), 1);

    // "Change User": signed out and disabled until the new sign-in answers.
    Send(R"({"user": {"sub": "user-0002", "email": "other@example.com"}})");
    window.findChild<QAction*>("mChangeUserAction")->trigger();
    EXPECT_EQ(Label(window), "Not connected");
    EXPECT_FALSE(window.menuBar()->isEnabled());
    ASSERT_TRUE(SignedInAs(window, "other@example.com")) << Label(window).toStdString();
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_TRUE(IsStandardUser());
    EXPECT_EQ(browser.Opened(), 2);

    // And back: the same window follows the new account's state.
    Send(R"({"user": {"sub": "user-0001", "email": "tester@example.com"}})");
    window.findChild<QAction*>("mChangeUserAction")->trigger();
    ASSERT_TRUE(SignedInAs(window, "tester@example.com")) << Label(window).toStdString();
    EXPECT_TRUE(IsPrivilegedUser());
  }

  // A restart without the service (answers break off, as without a connection): the stored
  // profile signs the user in without a browser, but an identity the service did not confirm is
  // never privileged.
  Send(R"({"faults": ["cut-body"]})");
  {
    FollowingBrowser browser(CaFile());
    AppMainWindow window(nullptr, [] { return MakeAccountShell(); });
    ASSERT_TRUE(SignedInAs(window, "tester@example.com")) << Label(window).toStdString();
    EXPECT_TRUE(IsStandardUser());
    EXPECT_EQ(browser.Opened(), 0);
  }
}

TEST_F(SignInTest, ARefusedSignInAfterChangeUserSavesTheWorkspaceAndEndsWithStatusOne) {
  // The death test's child runs this body again in this process's home: it removes the note
  // before it saves, so the note read below holds the child's saves only.
  const std::string note = rw::test::TestHome() + "/workspace-saves.txt";
  std::remove(note.c_str());
  EXPECT_EXIT(
      {
        QTimer closer;  // closes the message box once it is up
        QObject::connect(&closer, &QTimer::timeout, [] {
          if (QWidget* box = QApplication::activeModalWidget()) {
            if (box->windowTitle() == "Velmora Profile") box->close();
          }
        });
        closer.start(20);
        FollowingBrowser browser(CaFile());
        AppMainWindow window(std::make_unique<NotingLibrary>(note), [] { return MakeAccountShell(); });
        ASSERT_TRUE(SignedInAs(window, "tester@example.com")) << Label(window).toStdString();
        // The identity token of the next sign-in carries another nonce than the one asked for.
        Send(R"({"faults": ["wrong-nonce"]})");
        window.findChild<QAction*>("mChangeUserAction")->trigger();
        QTest::qWait(30000);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  std::ifstream saves(note);
  std::string line;
  ASSERT_TRUE(std::getline(saves, line));
  EXPECT_EQ(line, "saved");
}

TEST_F(SignInTest, AStalledSignInAfterChangeUserShowsTheMessageAndEndsWithStatusOne) {
  // The account service stops answering the code exchange: the transfer limits (short here) end
  // it, and the failed sign-in ends the program as a refused one does, instead of leaving the
  // window disabled without a word.
  velmora::pass_gate::internal::SetTransferLimits(velmora::pass_gate::test::ShortTransferLimits());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
          if (QWidget* box = QApplication::activeModalWidget()) {
            if (box->windowTitle() == "Velmora Profile" &&
                box->findChild<QLabel*>("qt_msgbox_label")->text() ==
                    "Unable to login, the application will now exit")
              box->close();
          }
        });
        closer.start(20);
        FollowingBrowser browser(CaFile());
        AppMainWindow window(nullptr, [] { return MakeAccountShell(); });
        ASSERT_TRUE(SignedInAs(window, "tester@example.com")) << Label(window).toStdString();
        Send(R"({"misbehave": {"/oauth2/token": "stall"}})");
        window.findChild<QAction*>("mChangeUserAction")->trigger();
        QTest::qWait(30000);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
}

}  // namespace
