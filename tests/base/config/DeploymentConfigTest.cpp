// The deployment configuration: the stored-data key and its checks, other values kept for typed
// access, file failures, the path rule and the process-wide copy.
#include "base/config/DeploymentConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sys/Folders.h"
#include "support/TestSupport.h"

namespace rw {
namespace {

const std::string kKeyText = "000102030405060708090a0b0c0d0e0f" "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";

// Builds the 32 bytes that kKeyText must parse to: the first half of the text is in lower case and
// the second in capitals, so matching this key shows the read accepts hexadecimal digits in either
// case.
StoredDataKey ExpectedKey() {
  StoredDataKey key{};
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 16; ++i) key[16 + i] = static_cast<std::uint8_t>(0xF0 + i);
  return key;
}

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = rw::test::TestHome() + "/" + name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is returned and the caller reads the file.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The repository's configuration for local runs and tests.
const std::string kDevelopmentConfig =
    (std::filesystem::path(RW_TEST_DATA_DIR).parent_path().parent_path() / "config" / "rigwright.conf").string();

TEST(DeploymentConfig, ReadsTheKeyAndKeepsOtherValues) {
  std::string error;
  // The text mixes CRLF and LF line ends and starts with a comment line, so a successful parse
  // shows that both line ends and comments are accepted.
  const auto config = DeploymentConfig::FromText(
      "; comment\r\n[storage]\r\nstored_data_key = " + kKeyText + "\r\n[cloud]\nhost = dev.example\nport = 8443\n"
      "secure = true\nratio = 1.5\nbig = 99999999999999999999\nflag = yes\n",
      error);
  ASSERT_TRUE(config) << error;
  ASSERT_TRUE(config->GetStoredDataKey());
  EXPECT_EQ(*config->GetStoredDataKey(), ExpectedKey());
  EXPECT_EQ(config->RequireStoredDataKey(), ExpectedKey());
  EXPECT_EQ(config->StoredDataKeyProblem(), "");
  // The key is held only in its typed form.
  EXPECT_FALSE(config->Has("storage", "stored_data_key"));

  EXPECT_EQ(config->GetString("cloud", "host"), "dev.example");
  EXPECT_EQ(config->GetInteger("cloud", "port"), 8443);
  EXPECT_EQ(config->GetBool("cloud", "secure"), true);
  // Values that do not fit the requested type read as empty rather than failing the file: 1.5 is
  // not an integer, 99999999999999999999 does not fit one, and "yes" is not read as a boolean,
  // though the line is still kept, as the Has check below shows.
  EXPECT_FALSE(config->GetInteger("cloud", "ratio"));
  EXPECT_FALSE(config->GetInteger("cloud", "big"));
  EXPECT_FALSE(config->GetBool("cloud", "flag"));
  EXPECT_TRUE(config->Has("cloud", "flag"));
  EXPECT_FALSE(config->Has("cloud", "user"));
  EXPECT_FALSE(config->GetString("other", "host"));
}

TEST(DeploymentConfig, AMissingKeyIsNotConfiguredWithAClearReason) {
  // The third text puts the key before any section header, so it is not in [storage] and counts as
  // missing, like the empty text and the bare section.
  for (const std::string& text : std::vector<std::string>{"", "[storage]\n", "stored_data_key = " + kKeyText + "\n[storage]\n"}) {
    std::string error;
    const auto config = DeploymentConfig::FromText(text, error);
    ASSERT_TRUE(config) << error;
    EXPECT_FALSE(config->GetStoredDataKey());
    EXPECT_EQ(config->StoredDataKeyProblem(),
              "the stored-data key is not configured: set \"stored_data_key\" in section [storage] of the "
              "deployment configuration");
  }
  // A default-constructed configuration has no key; RequireStoredDataKey then throws, and the
  // exception text must equal StoredDataKeyProblem word for word.
  DeploymentConfig empty;
  EXPECT_FALSE(empty.GetStoredDataKey());
  try {
    empty.RequireStoredDataKey();
    FAIL() << "no exception";
  } catch (const XDeploymentConfig& e) {
    EXPECT_EQ(std::string(e.what()), empty.StoredDataKeyProblem());
  }
}

// A malformed key refuses the whole file, and no reason quotes the key text.
TEST(DeploymentConfig, MalformedKeysAreRefused) {
  struct Case {
    std::string name;
    std::string key;
    std::string reason;
  };
  const std::string lengthReason = "\"stored_data_key\" in section [storage] must be 64 hexadecimal digits (32 bytes)";
  // Lengths are counted in characters: 62 and 66 are too short and too long, and 63 is odd, so it
  // cannot make whole bytes. The tab case swaps character 31 for a tab and keeps 31 + 1 + 32 = 64
  // characters, so it passes the length check and only the digit check can refuse it.
  const std::vector<Case> cases = {
      {"empty", "", lengthReason + "; it has 0 characters"},
      {"short", kKeyText.substr(0, 62), lengthReason + "; it has 62 characters"},
      {"odd", kKeyText.substr(0, 63), lengthReason + "; it has 63 characters"},
      {"long", kKeyText + "00", lengthReason + "; it has 66 characters"},
      {"not hex", kKeyText.substr(0, 63) + "g",
       "\"stored_data_key\" in section [storage] holds a character that is not a hexadecimal digit"},
      {"tab inside", kKeyText.substr(0, 31) + "\t" + kKeyText.substr(32),
       "\"stored_data_key\" in section [storage] holds a character that is not a hexadecimal digit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // A valid [cloud] section follows the bad key, so returning no configuration shows that one
    // bad key refuses the whole file.
    EXPECT_FALSE(DeploymentConfig::FromText("[storage]\nstored_data_key = " + c.key + "\n[cloud]\nhost=a\n", error));
    EXPECT_EQ(error, c.reason);
    // "0a0b0c" appears in kKeyText, so this checks that no reason quotes the key text.
    EXPECT_EQ(error.find("0a0b0c"), std::string::npos);
  }
}

TEST(DeploymentConfig, MalformedLinesAreRefusedWithTheLineNumber) {
  std::string error;
  EXPECT_FALSE(DeploymentConfig::FromText("[storage\n", error));
  EXPECT_EQ(error, "INI line 1: section header without ']'");
  EXPECT_FALSE(DeploymentConfig::FromText("[storage]\n; fine\nstored_data_key " + kKeyText + "\n", error));
  EXPECT_EQ(error, "INI line 3: line is neither a section header nor key = value");
  EXPECT_EQ(error.find(kKeyText), std::string::npos);
}

TEST(DeploymentConfig, FileFailuresNameThePath) {
  const std::string folder = rw::test::TestHome() + "/a-folder";
  std::filesystem::create_directories(folder);
  // One line of kMaxFileSize + 1 semicolons: parsed, it would be nothing but a comment, so only a
  // size check can refuse it. The expected reason names 1048576 bytes.
  const std::string big = WriteFile("big.conf", std::string(DeploymentConfig::kMaxFileSize + 1, ';'));
  const std::string bad = WriteFile("bad.conf", "[storage]\nstored_data_key = 12\n");
  // A missing path and a folder are both reported as "no such file".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {rw::test::TestHome() + "/absent.conf", "no such file"},
      {folder, "no such file"},
      {big, "larger than 1048576 bytes"},
      {bad, "must be 64 hexadecimal digits"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(DeploymentConfig::FromFile(path, error));
    // rfind with a start of 0 only matches at position 0, so this checks that the error begins
    // with the quoted path.
    EXPECT_EQ(error.rfind("deployment configuration \"" + path + "\": ", 0), 0u) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

TEST(DeploymentConfig, TheRepositoryConfigurationHasADevelopmentKey) {
  std::string error;
  // kDevelopmentConfig goes two folders up from RW_TEST_DATA_DIR to reach config/rigwright.conf.
  const auto config = DeploymentConfig::FromFile(kDevelopmentConfig, error);
  ASSERT_TRUE(config) << error;
  EXPECT_TRUE(config->GetStoredDataKey());
  EXPECT_EQ(config->SourcePath(), kDevelopmentConfig);
}

TEST(DeploymentConfig, DefaultPathIsTheVariableElseBesideTheProgram) {
  const char* old = std::getenv(DeploymentConfig::kPathVariable);
  const std::string saved = old != nullptr ? old : "";
  // The variable wins when set; set to an empty string it counts as unset, so both of the next two
  // cases fall back to rigwright.conf beside the executable.
  setenv(DeploymentConfig::kPathVariable, "/etc/rw/test.conf", 1);
  EXPECT_EQ(DeploymentConfig::DefaultPath(), "/etc/rw/test.conf");
  setenv(DeploymentConfig::kPathVariable, "", 1);
  EXPECT_EQ(DeploymentConfig::DefaultPath(), sys::GetExecutableFolder() + "/rigwright.conf");
  unsetenv(DeploymentConfig::kPathVariable);
  EXPECT_EQ(DeploymentConfig::DefaultPath(), sys::GetExecutableFolder() + "/rigwright.conf");
  // Puts back a value from before the test; if there was none, the unsetenv above already left it
  // unset.
  if (old != nullptr) setenv(DeploymentConfig::kPathVariable, saved.c_str(), 1);
}

// Load reads once; LoadFrom replaces the process-wide copy, and a failed LoadFrom keeps it.
TEST(DeploymentConfig, ProcessWideConfigurationIsReadOnce) {
  const std::string first = WriteFile("first.conf", "[storage]\nstored_data_key=" + kKeyText + "\n");
  const std::string second = WriteFile("second.conf", "[cloud]\nhost=b\n");
  setenv(DeploymentConfig::kPathVariable, first.c_str(), 1);
  std::string error1;
  std::string error2;
  // Whether this Load succeeds depends on whether an earlier test in this process already loaded,
  // so the test compares the two calls with each other instead of expecting true.
  const bool loaded = DeploymentConfig::Load(error1);
  const std::shared_ptr<const DeploymentConfig> before = DeploymentConfig::Instance();
  setenv(DeploymentConfig::kPathVariable, second.c_str(), 1);
  // After the first Load, the changed variable is ignored: the result, the error text and the held
  // instance all stay the same.
  EXPECT_EQ(DeploymentConfig::Load(error2), loaded);  // not read again
  EXPECT_EQ(DeploymentConfig::Instance(), before);
  EXPECT_EQ(error1, error2);
  unsetenv(DeploymentConfig::kPathVariable);

  std::string error;
  ASSERT_TRUE(DeploymentConfig::LoadFrom(first, error)) << error;
  const auto held = DeploymentConfig::Instance();
  EXPECT_EQ(held->GetStoredDataKey(), ExpectedKey());
  // A LoadFrom that fails keeps the held instance, while a LoadFrom that succeeds replaces it.
  EXPECT_FALSE(DeploymentConfig::LoadFrom(rw::test::TestHome() + "/absent.conf", error));
  EXPECT_EQ(DeploymentConfig::Instance(), held);
  ASSERT_TRUE(DeploymentConfig::LoadFrom(second, error)) << error;
  EXPECT_FALSE(DeploymentConfig::Instance()->GetStoredDataKey());
  EXPECT_EQ(DeploymentConfig::Instance()->GetString("cloud", "host"), "b");
  // A shared_ptr taken before a replacement keeps the old configuration alive, so it still has its
  // key.
  EXPECT_EQ(held->GetStoredDataKey(), ExpectedKey());  // a copy handed out stays valid
}

TEST(DeploymentConfig, AFailedLoadLeavesAnEmptyConfigurationThatSaysWhy) {
  // Only a process that has not loaded yet can show this; ctest runs each test in its own.
  const std::string path = WriteFile("broken.conf", "[storage]\nstored_data_key=abc\n");
  setenv(DeploymentConfig::kPathVariable, path.c_str(), 1);
  std::string error;
  const bool loaded = DeploymentConfig::Load(error);
  unsetenv(DeploymentConfig::kPathVariable);
  // The process-wide copy is read only once, so if another path was loaded earlier the state after
  // a failed first load cannot be seen here.
  if (DeploymentConfig::Instance()->SourcePath() != path) GTEST_SKIP() << "loaded earlier in this process";
  EXPECT_FALSE(loaded);
  const auto config = DeploymentConfig::Instance();
  EXPECT_EQ(config->LoadError(), error);
  EXPECT_FALSE(config->GetStoredDataKey());
  // The problem text joins the fixed "not configured" prefix with the load error, and "abc" is
  // reported as having 3 characters.
  EXPECT_EQ(config->StoredDataKeyProblem(), "the stored-data key is not configured: " + error);
  EXPECT_NE(error.find("it has 3 characters"), std::string::npos) << error;
}

}  // namespace
}  // namespace rw
