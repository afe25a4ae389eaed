// The account data folder, whole-file reads and writes, folder operations, the browser opener,
// the address policy and the application identity.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config/DeploymentConfig.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"
#include "webapi/AccountFiles.h"
#include "webapi/AddressPolicy.h"
#include "webapi/AppIdentity.h"

namespace velmora::pass_gate {
namespace {

namespace fs = std::filesystem;

class AccountFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mRoot = rw::test::TestHome() + "/files-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(mRoot);
    fs::create_directories(mRoot);
  }
  std::string mRoot;
};

TEST_F(AccountFilesTest, DataFolderAndFilePaths) {
  const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/VelmoraCo/PassGate/";
  EXPECT_EQ(AccountDataFolder(), data);
  EXPECT_EQ(SessionFilePath(), data + "SESSION");
  EXPECT_EQ(AvatarFilePath(), data + "avatar");
}

TEST_F(AccountFilesTest, CreateFoldersMakesEachLevelOnlyUpToTheLastSlash) {
  EXPECT_TRUE(CreateFolders(mRoot + "VelmoraCo/PassGate/"));
  EXPECT_TRUE(FolderExists(mRoot + "VelmoraCo/PassGate"));
  EXPECT_TRUE(CreateFolders(mRoot + "VelmoraCo/PassGate/")) << "existing folders are fine";

  EXPECT_TRUE(CreateFolders(mRoot + "a/b"));
  EXPECT_TRUE(FolderExists(mRoot + "a"));
  EXPECT_FALSE(FolderExists(mRoot + "a/b")) << "the last component needs a trailing slash";

  ASSERT_TRUE(WriteTextFile(mRoot + "plain", "x"));
  EXPECT_FALSE(CreateFolders(mRoot + "plain/sub/")) << "a file stands in the way";
  EXPECT_FALSE(EnsureFolder(mRoot + "missing/child"));
  EXPECT_TRUE(FileExists(mRoot + "plain"));
  EXPECT_FALSE(FileExists(mRoot + "a"));
  EXPECT_FALSE(FolderExists(mRoot + "plain"));
}

TEST_F(AccountFilesTest, ReadAndWriteWholeFiles) {
  EXPECT_EQ(ReadTextFile(mRoot + "missing"), "");
  EXPECT_TRUE(WriteTextFile(mRoot + "empty", ""));
  EXPECT_TRUE(FileExists(mRoot + "empty"));
  EXPECT_EQ(ReadTextFile(mRoot + "empty"), "");

  std::string big(20000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  EXPECT_TRUE(WriteTextFile(mRoot + "big", big));
  EXPECT_EQ(ReadTextFile(mRoot + "big"), big);
  EXPECT_TRUE(WriteTextFile(mRoot + "big", "short"));
  EXPECT_EQ(ReadTextFile(mRoot + "big"), "short");

  EXPECT_EQ(ReadTextFile(mRoot), "") << "a folder reads as empty";
  EXPECT_FALSE(WriteTextFile(mRoot + "no/such/folder/file", "x"));

  EXPECT_TRUE(WriteWholeFile(mRoot + "stream", std::string("a\r\nb\0c", 6)));
  EXPECT_EQ(ReadWholeFile(mRoot + "stream"), std::string("a\r\nb\0c", 6));
  EXPECT_EQ(ReadWholeFile(mRoot + "missing"), "");
}

// The account files (the session, its key, the picture) are the owner's alone when they are made,
// under the usual umask 022 too; a file that exists keeps its mode.
TEST_F(AccountFilesTest, WrittenFilesAreTheOwnersAloneWhenNew) {
  using rw::test::ModeBits;
  ASSERT_TRUE(WriteTextFile(mRoot + "kept", "old"));
  ASSERT_EQ(::chmod((mRoot + "kept").c_str(), 0640), 0);
  const mode_t before = ::umask(022);
  const bool written[] = {WriteTextFile(mRoot + "text", "x"), WriteWholeFile(mRoot + "whole", "x"),
                          WriteTextFile(mRoot + "kept", "new")};
  ::umask(before);
  for (const bool ok : written) EXPECT_TRUE(ok);
  EXPECT_EQ(ModeBits(mRoot + "text"), 0600u);
  EXPECT_EQ(ModeBits(mRoot + "whole"), 0600u);
  EXPECT_EQ(ModeBits(mRoot + "kept"), 0640u);
  EXPECT_EQ(ReadTextFile(mRoot + "kept"), "new");
}

TEST_F(AccountFilesTest, ReadOfAFileLockedElsewhereGivesUpAfterItsRetries) {
  const std::string path = mRoot + "SESSION";
  ASSERT_TRUE(WriteTextFile(path, "session"));
  const int holder = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // a separate open file description: conflicts with ours
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadTextFile(path), "");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_FALSE(WriteTextFile(path, "other"));
  ::close(holder);
  EXPECT_EQ(ReadTextFile(path), "session") << "the failed write left the old content";
}

TEST_F(AccountFilesTest, ReadOnlyFileReadsAsEmpty) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::string path = mRoot + "readonly";
  ASSERT_TRUE(WriteTextFile(path, "data"));
  ::chmod(path.c_str(), 0400);
  EXPECT_EQ(ReadTextFile(path), "");
}

TEST_F(AccountFilesTest, DeleteOperations) {
  ASSERT_TRUE(WriteTextFile(mRoot + "a", "1"));
  ASSERT_TRUE(WriteTextFile(mRoot + ".hidden", "2"));
  ASSERT_TRUE(CreateFolders(mRoot + "sub/"));
  DeleteFolderContents(mRoot);
  EXPECT_FALSE(FileExists(mRoot + "a"));
  EXPECT_TRUE(FileExists(mRoot + ".hidden"));
  EXPECT_TRUE(FolderExists(mRoot + "sub"));

  RemoveFolder(mRoot);  // not empty: stays
  EXPECT_TRUE(FolderExists(mRoot));
  DeleteFileUtf8(mRoot + ".hidden");
  DeleteFileUtf8(mRoot + "sub");  // a folder is not deleted
  DeleteFileUtf8(mRoot + "never-there");
  EXPECT_FALSE(FileExists(mRoot + ".hidden"));
  EXPECT_TRUE(FolderExists(mRoot + "sub"));
  RemoveFolder(mRoot + "sub");
  EXPECT_FALSE(FolderExists(mRoot + "sub"));
}

TEST(AccountSystem, SystemErrorText) {
  errno = 0;
  EXPECT_EQ(SystemErrorText(), "");
  errno = ENOENT;
  EXPECT_EQ(SystemErrorText(), "No such file or directory");
}

TEST(AccountSystem, OpenUrlInBrowserOpensOnlyPermittedAddresses) {
  std::vector<std::string> opened;
  const UrlOpener previous = SetUrlOpener([&](const std::string& url) { opened.push_back(url); });
  for (const char* url : {"https://pass.example/oauth2/auth?x=1", "http://localhost:41401/authorise",
                          "file:///etc/passwd", "http://pass.example/", "javascript:alert(1)", "-h"}) {
    OpenUrlInBrowser(url);
  }
  SetUrlOpener(previous);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://pass.example/oauth2/auth?x=1",
                                              "http://localhost:41401/authorise"}));
}

TEST(AddressPolicy, PermittedAddressesAndOrigins) {
  const struct {
    const char* address;
    bool permitted, origin;
  } cases[] = {
      {"https://pass.example", true, true},
      {"https://pass.example:8443", true, true},
      {"HTTPS://pass.example", true, true},
      {"https://pass.example/", true, false},
      {"https://pass.example/path", true, false},
      {"https://pass.example?x", true, false},
      {"https://user@pass.example", true, false},
      {"http://127.0.0.1:4000", true, true},
      {"http://127.1.2.3", true, true},
      {"http://localhost:8080", true, true},
      {"http://[::1]:8080", true, true},
      {"http://pass.example", false, false},
      {"http://127.0.0.1.evil.example", false, false},
      {"http://127.0.0.1@evil.example", false, false},
      {"http://1127.0.0.1", false, false},
      {"ftp://127.0.0.1", false, false},
      {"file:///etc/passwd", false, false},
      {"pass.example", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPermittedAddress(c.address), c.permitted) << c.address;
    EXPECT_EQ(IsServiceOrigin(c.address), c.origin) << c.address;
  }
}

TEST(AppIdentityTest, AddressesFollowTheProductionFlagAndTheConfiguration) {
  std::string error;
  const auto config = rw::DeploymentConfig::FromText(
      "[account]\n"
      "client_id = rigwright-studio\n"
      "product_code = RWS\n"
      "auth_server_url = https://pass.example\n"
      "auth_server_url_staging = https://pass.staging.example\n"
      "api_server_url = https://api.example\n"
      "api_server_url_staging = http://api.staging.example\n"
      "confirmation_page_url = https://www.example/signed-in\n"
      "extra_ca_file = /tmp/ca.pem\n",
      error);
  ASSERT_TRUE(config) << error;
  std::vector<std::string> problems;
  const AccountDeployment deployment = AccountDeployment::FromConfig(*config, problems);
  EXPECT_EQ(deployment.clientId, "rigwright-studio");
  EXPECT_EQ(deployment.productCode, "RWS");
  EXPECT_EQ(deployment.confirmationPageUrl, "https://www.example/signed-in");
  EXPECT_EQ(deployment.extraCaFile, "/tmp/ca.pem");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("api_server_url_staging"), std::string::npos);
  EXPECT_EQ(deployment.apiServerUrlStaging, "") << "plain http to a remote host is refused";

  for (const int flag : {1, -1, 7}) {
    const AppIdentity production("id", "RWS", "Rigwright", "1.0", flag, deployment);
    EXPECT_EQ(production.AuthServerUrl(), "https://pass.example");
    EXPECT_EQ(production.ApiServerUrl(), "https://api.example");
  }
  const AppIdentity staging("id", "RWS", "Rigwright", "1.0", 0, deployment);
  EXPECT_EQ(staging.AuthServerUrl(), "https://pass.staging.example");
  EXPECT_EQ(staging.ClientId(), "id");
  EXPECT_EQ(staging.ApplicationName(), "Rigwright");
}

TEST(AppIdentityTest, RepositoryConfigurationNamesLoopbackServices) {
  std::string error;
  const auto config = rw::DeploymentConfig::FromFile(RW_DEV_CONFIG, error);
  ASSERT_TRUE(config) << error;
  std::vector<std::string> problems;
  const AccountDeployment deployment = AccountDeployment::FromConfig(*config, problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_FALSE(deployment.clientId.empty());
  EXPECT_TRUE(IsServiceOrigin(deployment.authServerUrl));
  EXPECT_TRUE(IsServiceOrigin(deployment.apiServerUrl));
}

}  // namespace
}  // namespace velmora::pass_gate
