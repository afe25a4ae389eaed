// The shell's deployment values as read from a configuration file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ShellConfig.h"
#include "base/config/DeploymentConfig.h"

namespace {

// Makes the file the process-wide configuration for one test, and the development one again after.
class ShellConfigTest : public testing::Test {
 protected:
  // Writes the text to shell.conf in the temporary directory and loads it as the process-wide
  // configuration; a failed load stops the test with the loader's error.
  void Use(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / "shell.conf";
    std::ofstream(path) << text;
    std::string error;
    ASSERT_TRUE(rw::DeploymentConfig::LoadFrom(path.string(), error)) << error;
  }
  void TearDown() override {
    std::string error;
    // Reloads the file named by the path variable so later tests see the development values again;
    // a load error here is ignored.
    rw::DeploymentConfig::LoadFrom(std::getenv(rw::DeploymentConfig::kPathVariable), error);
  }
};

TEST_F(ShellConfigTest, ReadsTheShellsValues) {
  // The accounts list has empty entries between and after the commas, and the notice is
  // percent-encoded.
  Use("[shell]\n"
      "organisation_domain = example.com\n"
      "privileged_accounts = a@example.com,,B@example.com,\n"
      "about_notice = Copyright%20%C2%A9%202026%20Maker\n"
      "terms_url = https://example.com/terms\n"
      "[crash_report]\n"
      "dsn = https://0123456789abcdef0123456789abcdef@crash.example.com/1\n");
  EXPECT_EQ(rw::app::OrganisationDomain(), "example.com");
  EXPECT_EQ(rw::app::PrivilegedAccounts(), (std::set<std::string>{"a@example.com", "B@example.com"}));
  // The percent-encoded bytes are read back decoded, as UTF-8 text.
  EXPECT_EQ(rw::app::AboutNotice(), QString::fromUtf8("Copyright \xC2\xA9 2026 Maker"));
  EXPECT_EQ(rw::app::TermsAddress(), "https://example.com/terms");
  EXPECT_EQ(rw::app::CrashReportDsn(), "https://0123456789abcdef0123456789abcdef@crash.example.com/1");
}

TEST_F(ShellConfigTest, MissingValuesAreEmpty) {
  // The file has only a [storage] section, so none of the shell's keys exist and each accessor
  // returns an empty value.
  Use("[storage]\n");
  EXPECT_EQ(rw::app::OrganisationDomain(), "");
  EXPECT_TRUE(rw::app::PrivilegedAccounts().empty());
  EXPECT_EQ(rw::app::AboutNotice(), "");
  EXPECT_EQ(rw::app::CrashReportDsn(), "");
}

}  // namespace
