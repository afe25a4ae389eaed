// Taking paths apart and putting them together again.
#include "base/sys/FileName.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/sys/Folders.h"

namespace sys {
namespace {

// Each case splits a path and composes it again unchanged. For example, "/a/archive.tar.gz" splits
// at the last dot only, so the name keeps ".tar" and the extension is ".gz".
TEST(FileNameTest, SplitsAndComposes) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* extension;
  };
  // "/a.b/c" shows that a dot inside a folder never starts an extension. "x." keeps the lone dot
  // as its extension, and ".." stays whole as the name.
  const Case cases[] = {
      {"/a/b/name.ext", "/a/b/", "name", ".ext"},
      {"name", "", "name", ""},
      {"/a/b/", "/a/b/", "", ""},
      {"/a/.profile", "/a/", ".profile", ""},          // a leading dot opens the name
      {"/a/archive.tar.gz", "/a/", "archive.tar", ".gz"},
      {"/a.b/c", "/a.b/", "c", ""},
      {"x.", "", "x", "."},
      {"..", "", "..", ""},
      {"", "", "", ""},
      {"rel/dir/file.twfix", "rel/dir/", "file", ".twfix"},
  };
  for (const Case& c : cases) {
    // Labels any failing expectation with the path, so a failure can be traced to one of the ten
    // cases.
    SCOPED_TRACE(c.path);
    FileName f(c.path);
    EXPECT_EQ(f.Drive(), "");
    EXPECT_EQ(f.Dir(), c.dir);
    EXPECT_EQ(f.Name(), c.name);
    EXPECT_EQ(f.Extension(), c.extension);
    // For every case here, Folder gives the same text as Dir.
    EXPECT_EQ(f.Folder(), c.dir);
    EXPECT_EQ(f.NameWithExtension(), std::string(c.name) + c.extension);
    // Compose and Path must both return the input exactly, so splitting loses nothing, even for
    // the empty path.
    EXPECT_EQ(f.Compose(), c.path);
    EXPECT_EQ(f.Path(), c.path);
  }
}

TEST(FileNameTest, SettersCutLongComponents) {
  FileName f("/dir/name.ext");
  // 300 characters are cut to 255, and the extension and folder stay as they were.
  f.SetName(std::string(300, 'n'));
  EXPECT_EQ(f.Name(), std::string(255, 'n'));
  EXPECT_EQ(f.Extension(), ".ext");
  EXPECT_EQ(f.Dir(), "/dir/");
  // A cut never splits a UTF-8 character.
  f.SetExtension(std::string(254, 'e') + "\xC3\xA9" + "tail");
  // Keeping the two-byte é would make 256 bytes, one over the 255 limit, so the cut falls before
  // it at 254 and not between its bytes.
  EXPECT_EQ(f.Extension(), std::string(254, 'e'));
  f.SetExtension("bin");  // composing adds the dot
  f.SetName("data");
  // The result is "/dir/" + "data" + "." + "bin".
  EXPECT_EQ(f.Compose(), "/dir/data.bin");

  FileName other("/elsewhere/x.y");
  // Only the location comes from the other record; the name and extension of f are kept.
  f.CopyLocation(other);
  EXPECT_EQ(f.Compose(), "/elsewhere/data.bin");
}

TEST(FileNameTest, NamesBesideTheExecutable) {
  const std::string exe = GetExecutablePath();
  const std::string module = GetModuleFolder();
  ASSERT_FALSE(module.empty());
  // The module folder is the executable folder with a trailing slash, the form Folder returns.
  EXPECT_EQ(module, GetExecutableFolder() + "/");

  FileName f;
  // With false, the given folder is replaced by the executable's folder and only "LTColourMap.bin"
  // is kept.
  f.NameBesideExecutable(false, "/some/where/LTColourMap.bin");
  EXPECT_EQ(f.Folder(), module);
  EXPECT_EQ(f.NameWithExtension(), "LTColourMap.bin");
  EXPECT_EQ(f.Path(), exe);  // the executable's path stays in the path field
  EXPECT_EQ(f.Compose(), module + "LTColourMap.bin");

  FileName kept("/keep/me.txt");
  kept.NameBesideExecutable(true, "/other/file.bin");
  // With true, a record that already holds a name stays as it was and the argument is ignored.
  EXPECT_EQ(kept.Compose(), "/keep/me.txt");

  EXPECT_EQ(PathBesideExecutable("LTColourMap", ".bin"), module + "LTColourMap.bin");
  // The extension is accepted with or without its leading dot.
  EXPECT_EQ(PathBesideExecutable("LTColourMap", "bin"), module + "LTColourMap.bin");

  FileName split;
  split.SplitPath(false);
  EXPECT_EQ(split.Path(), exe);
  EXPECT_EQ(split.Folder(), module);
  split.SetPath("/p/q.r");
  // With true, the path stored by SetPath is split instead of the executable's.
  split.SplitPath(true);
  EXPECT_EQ(split.Dir(), "/p/");
  EXPECT_EQ(split.Name(), "q");
  FileName own;
  own.SplitExecutablePath();
  EXPECT_EQ(own.Compose(), exe);
}

}  // namespace
}  // namespace sys

namespace sys {
namespace {

// Its address lies inside the test program, so the module that holds it must be the executable.
int FunctionOfTheTestProgram() { return 1; }

TEST(FileNameTest, SplitsThePathOfTheModuleHoldingAnAddress) {
  const std::string exe = GetExecutablePath();
  static const int dataOfTheProgram = 0;
  // Looked up in the C library itself: a sanitizer runtime loaded first would answer the default
  // look-up with its own interceptor.
  void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  // RTLD_NOLOAD only returns a handle to the C library if it is already loaded. Closing the handle
  // drops just that added reference, so strlen's address stays mapped.
  const void* inLibc = ::dlsym(libc, "strlen");
  ::dlclose(libc);
  ASSERT_NE(inLibc, nullptr);
  struct Case {
    rw::ModuleHandle module;
    std::string path;  // empty: the path must name the C library
  };
  // A null module stands for the executable itself.
  const Case cases[] = {{nullptr, exe},
                        {reinterpret_cast<rw::ModuleHandle>(&FunctionOfTheTestProgram), exe},
                        {&dataOfTheProgram, exe},
                        {inLibc, ""}};
  for (const Case& c : cases) {
    FileName f;
    ASSERT_TRUE(f.SplitExecutablePath(c.module));
    if (!c.path.empty()) {
      EXPECT_EQ(f.Path(), c.path);
      EXPECT_EQ(f.Folder() + f.NameWithExtension(), c.path);
    } else {
      // Checks that the name starts with "libc" without depending on any version suffix after it.
      EXPECT_EQ(f.Name().rfind("libc", 0), 0u) << f.Path();
      EXPECT_EQ(f.Path().front(), '/');
    }
  }

  // An address that no loaded module holds leaves the record as it was.
  const auto onTheHeap = std::make_unique<int>(5);
  FileName kept("/keep/me.txt");
  // The path is set as well, so the check below can show that Path is untouched as well as the
  // name.
  kept.SetPath("/keep/me.txt");
  EXPECT_FALSE(kept.SplitExecutablePath(onTheHeap.get()));
  EXPECT_EQ(kept.Path(), "/keep/me.txt");
  EXPECT_EQ(kept.NameWithExtension(), "me.txt");
}

}  // namespace
}  // namespace sys
