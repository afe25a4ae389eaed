// Folder lookups, separator rules and folder creation.
#include "base/sys/Folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace sys {
namespace {

// Sets (or, with null, removes) an environment variable for one test.
class EnvScope {
 public:
  // The old value is saved before anything changes, so the destructor can put it back.
  EnvScope(const char* name, const char* value) : mName(name) {
    if (const char* old = std::getenv(name)) mOld = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvScope() {
    if (mOld) {
      setenv(mName.c_str(), mOld->c_str(), 1);
    } else {
      unsetenv(mName.c_str());
    }
  }

 private:
  std::string mName;
  // nullopt means the variable was unset on entry, which differs from being set to an empty
  // string.
  std::optional<std::string> mOld;
};

// Keeps only the permission bits, not the file type. A failed stat gives 0, which never matches
// the expected 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Every run of slashes or backslashes becomes one forward slash. For example, "\\\\//\\" is five
// separators and gives "/". Both functions give the same result here.
TEST(FoldersTest, CollapsesSeparators) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"", ""},
      {"\\\\//\\", "/"},
      {"a\\b//c", "a/b/c"},
      {"\\\\server\\share\\", "/server/share/"},  // the leading pair collapses too
      {"C:\\Users\\x", "C:/Users/x"},
      {"/\xC3\xA9t\xC3\xA9//x", "/\xC3\xA9t\xC3\xA9/x"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(ToForwardSlashes(in), out);
    EXPECT_EQ(ToNativeSeparators(in), out);
    // Each byte is widened on its own, so the UTF-8 bytes become separate 16-bit units. Only the
    // separators may change.
    const std::u16string wideIn(in.begin(), in.end());
    const std::u16string wideOut(out.begin(), out.end());
    EXPECT_EQ(ToForwardSlashes(wideIn), wideOut);
    EXPECT_EQ(ToNativeSeparators(wideIn), wideOut);
  }
}

TEST(FoldersTest, AppDataFolderFollowsXdg) {
  const std::string home = rw::test::TestHome();
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::string expected;
  };
  // A relative or empty XDG_DATA_HOME is ignored, and $HOME/.local/share/ is used instead.
  const Case cases[] = {
      {"XDG_DATA_HOME", home + "/data", home + "/data/"},
      {"separators tidied", home + "//data\\x/", home + "/data/x/"},
      {"relative XDG_DATA_HOME is ignored", std::string("relative/data"), home + "/.local/share/"},
      {"empty XDG_DATA_HOME is ignored", std::string(""), home + "/.local/share/"},
      {"no XDG_DATA_HOME", std::nullopt, home + "/.local/share/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Because the scope lives inside the loop body, each case's variable is restored before the
    // next case runs.
    EnvScope xdg("XDG_DATA_HOME", c.xdg ? c.xdg->c_str() : nullptr);
    EXPECT_EQ(GetAppDataFolder(), c.expected);
    // The wide form has no trailing slash, so the last character of the expected text is dropped
    // before comparing.
    const std::string withoutSlash = c.expected.substr(0, c.expected.size() - 1);
    EXPECT_EQ(GetAppDataFolderW(), std::u16string(withoutSlash.begin(), withoutSlash.end()));
  }
  // Without HOME the account database names the home folder.
  EnvScope xdg("XDG_DATA_HOME", nullptr);
  EnvScope noHome("HOME", nullptr);
  // Without HOME the folder's exact text is unknown, so only its shape is checked: absolute and
  // ending in a slash.
  const std::string folder = GetAppDataFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.front(), '/');
}

TEST(FoldersTest, CreatesDirectoryTreesPrivately) {
  const std::string base = rw::test::TestHome() + "/tree";
  // Mixed separators and repeated slashes each become a single level, giving a/b/c/d.
  EXPECT_TRUE(CreateDirectoryTree(base + "/a/b\\c//d/"));
  EXPECT_TRUE(std::filesystem::is_directory(base + "/a/b/c/d"));
  // Both the first and the last created levels get mode 0700.
  EXPECT_EQ(ModeOf(base + "/a"), 0700u);
  EXPECT_EQ(ModeOf(base + "/a/b/c/d"), 0700u);
  EXPECT_TRUE(CreateDirectoryTree(base + "/a/b"));  // existing is fine
  EXPECT_TRUE(CreateDirectoryTree(std::u16string(base.begin(), base.end()) + u"/w\u00E9"));
  EXPECT_TRUE(std::filesystem::is_directory(base + "/w\xC3\xA9"));

  // Longer than the classic 260-character limit.
  std::string deep = base;
  // Twenty levels of 51 characters each add 1020 characters to the base.
  for (int i = 0; i < 20; ++i) deep += "/" + std::string(50, static_cast<char>('a' + i));
  EXPECT_TRUE(CreateDirectoryTree(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));

  std::ofstream(base + "/file") << "x";
  // Both a path below a regular file and the regular file itself fail with ENOTDIR.
  for (const std::string& blocked : {base + "/file/sub", base + "/file"}) {
    int error = 0;
    EXPECT_FALSE(CreateDirectoryTree(blocked, error)) << blocked;
    EXPECT_EQ(error, ENOTDIR) << blocked;
  }
  EXPECT_FALSE(CreateDirectoryTree(std::string()));
  // An unpaired UTF-16 surrogate has no UTF-8 form, so the call fails.
  EXPECT_FALSE(CreateDirectoryTree(std::u16string(1, u'\xD800')));  // a lone surrogate names nothing
}

TEST(FoldersTest, ExecutableFolder) {
  const std::string path = GetExecutablePath();
  EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());
  const std::string folder = GetExecutableFolder();
  ASSERT_FALSE(folder.empty());
  // With no trailing slash, with the folder plus "/" as a prefix of the path and no slash after
  // that, the folder is the executable's direct parent.
  EXPECT_NE(folder.back(), '/');
  EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "/");
  EXPECT_EQ(path.find('/', folder.size() + 1), std::string::npos);
  EXPECT_STREQ(GetExecutableFolderBuffer(), folder.c_str());
}

TEST(FoldersTest, ParentFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b/c", "/a/b/"},   {"/a/b/c/", "/a/b/"}, {"C:\\x\\y\\", "C:\\x\\"}, {"a\\b/c", "a\\b/"},
      {"/a", "/"},           {"name", ""},         {"name/", ""},             {"/", ""},
      {"", ""},              {"//", "/"},
  };
  // A trailing separator is skipped before searching, and the parent keeps the separator it ends
  // on. For example, "/a/b/c/" gives "/a/b/". A bare name or "/" gives "".
  for (const auto& [path, parent] : cases) EXPECT_EQ(GetParentFolder(path), parent) << path;
}

TEST(FoldersTest, SpecialFolders) {
  const std::string home = rw::test::TestHome();
  std::string out = "unchanged";
  // Ids 2 and -1 are rejected, and the output is left as it was.
  EXPECT_FALSE(GetSpecialFolder(2, out));
  EXPECT_FALSE(GetSpecialFolder(-1, out));
  EXPECT_EQ(out, "unchanged");

  {
    EnvScope xdg("XDG_DATA_HOME", (home + "/special/local/").c_str());
    ASSERT_TRUE(GetSpecialFolder(kLocalAppData, out));
    // The trailing slash of XDG_DATA_HOME is dropped from the answer.
    EXPECT_EQ(out, home + "/special/local");
    EXPECT_TRUE(std::filesystem::is_directory(out));  // created when missing
  }
  {
    EnvScope dirs("XDG_DATA_DIRS", (home + "/special/common:/usr/share").c_str());
    ASSERT_TRUE(GetSpecialFolder(kCommonAppData, out));
    // Only the first colon-separated entry of XDG_DATA_DIRS is used.
    EXPECT_EQ(out, home + "/special/common");
    EXPECT_TRUE(std::filesystem::is_directory(out));
  }
  // Lookups that fail answer false and leave the output alone.
  out = "unchanged";
  {
    EnvScope dirs("XDG_DATA_DIRS", "relative/dir");
    EXPECT_FALSE(GetSpecialFolder(kCommonAppData, out));
  }
  std::ofstream(home + "/special/file") << "x";
  {
    EnvScope xdg("XDG_DATA_HOME", (home + "/special/file/sub").c_str());
    // The folder cannot be created below a regular file, so the lookup fails.
    EXPECT_FALSE(GetSpecialFolder(kLocalAppData, out));
  }
  EXPECT_EQ(out, "unchanged");
}

TEST(FoldersTest, FileExistsAndCreateFolder) {
  const std::string base = rw::test::TestHome() + "/exists";
  std::filesystem::remove_all(base);  // left by an earlier run of this test in the same process
  EXPECT_FALSE(FileExists(base));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(CreateFolder(base));
  EXPECT_EQ(ModeOf(base), 0700u);
  EXPECT_TRUE(FileExists(base));   // a folder counts
  // CreateFolder fails on an existing folder, and below it on a missing parent, because it makes
  // one level only.
  EXPECT_FALSE(CreateFolder(base));  // exists already
  EXPECT_FALSE(CreateFolder(base + "/missing/child"));
  std::ofstream(base + "/f") << "x";
  EXPECT_TRUE(FileExists(base + "/f"));
}

}  // namespace
}  // namespace sys
