// Whole-file replacement: where the bytes land, which mode the file ends with, that links stay
// links, and that a failure leaves the old file and no temporary file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/sys/AtomicFile.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one case.
fs::path CaseFolder(const std::string& name) {
  // Every case of one test reuses the same folder name, so removing it first is what keeps one
  // case's files out of the next case's entry list.
  const fs::path folder = fs::path(rw::test::TestHome()) / "atomic" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The mode is set with chmod after the write, so the file ends with exactly the given bits
// whatever the umask; a failed chmod returns from this helper only, and the calling test goes on.
void Put(const fs::path& path, const std::string& text, mode_t mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// stat follows links, so a link reports its target's mode; the mask keeps the permission, set-id
// and sticky bits and drops the file type, and a path that cannot be stat'ed reads as 0.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Every entry under the folder, links not followed, as paths relative to it.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  // The iterator does not descend into links to folders, so each link is one entry; dot names,
  // which temporary files carry, are listed too.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  // Sorted so that two listings compare equal whatever order the folder returns them in.
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the umask for one case.
class UmaskScope {
 public:
  // umask returns the previous mask, which the destructor puts back even when an ASSERT leaves the
  // scope early.
  explicit UmaskScope(mode_t mask) : mOld(::umask(mask)) {}
  ~UmaskScope() { ::umask(mOld); }

 private:
  mode_t mOld;
};

struct SaveCase {
  const char* name;
  mode_t umask;
  std::function<void(const fs::path&)> setup;
  const char* savedPath;    // what the caller saves to
  const char* writtenFile;  // where the bytes must land
  mode_t expectedMode;
  std::vector<const char*> keptLinks;  // links that must still be links afterwards
};

TEST(AtomicFileTest, KeepsModesAndWritesThroughLinks) {
  // Worked modes: a new file gets 0666 less the umask, so 0644 under 022, 0600 under 077 and 0640
  // under 027; a file that exists keeps its own mode even under umask 077; for a link, the target
  // is what is written and checked.
  const SaveCase cases[] = {
      {"new file under umask 022", 022, [](const fs::path&) {}, "f.twfix", "f.twfix", 0644, {}},
      {"new file under umask 077", 077, [](const fs::path&) {}, "f.twfix", "f.twfix", 0600, {}},
      {"existing 0644 file",
       077,
       [](const fs::path& d) { Put(d / "f.json", "old", 0644); },
       "f.json",
       "f.json",
       0644,
       {}},
      {"existing 0640 file",
       022,
       [](const fs::path& d) { Put(d / "f.json", "old", 0640); },
       "f.json",
       "f.json",
       0640,
       {}},
      {"existing 0750 file",
       022,
       [](const fs::path& d) { Put(d / "f.json", "old", 0750); },
       "f.json",
       "f.json",
       0750,
       {}},
      {"link to a file",
       022,
       [](const fs::path& d) {
         Put(d / "target.json", "old", 0640);
         fs::create_symlink("target.json", d / "link.json");
       },
       "link.json",
       "target.json",
       0640,
       {"link.json"}},
      {"absolute link",
       022,
       [](const fs::path& d) {
         Put(d / "elsewhere" / "target.ini", "old", 0604);
         fs::create_symlink(d / "elsewhere" / "target.ini", d / "trace.ini");
       },
       "trace.ini",
       "elsewhere/target.ini",
       0604,
       {"trace.ini"}},
      {"relative link in another folder",
       022,
       [](const fs::path& d) {
         Put(d / "data" / "real.twfix", "old", 0640);
         fs::create_directories(d / "links");
         fs::create_symlink("../data/real.twfix", d / "links" / "fix.twfix");
       },
       "links/fix.twfix",
       "data/real.twfix",
       0640,
       {"links/fix.twfix"}},
      {"chain of links",
       022,
       [](const fs::path& d) {
         Put(d / "data" / "c.json", "old", 0600);
         fs::create_directories(d / "sub");
         fs::create_symlink("sub/b.json", d / "a.json");
         fs::create_symlink("../data/c.json", d / "sub" / "b.json");
       },
       "a.json",
       "data/c.json",
       0600,
       {"a.json", "sub/b.json"}},
      {"link to a missing file",
       027,
       [](const fs::path& d) {
         fs::create_directories(d / "data");
         fs::create_symlink("data/new.json", d / "dangling.json");
       },
       "dangling.json",
       "data/new.json",
       0640,
       {"dangling.json"}},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = CaseFolder("modes");
    c.setup(folder);
    std::vector<std::string> expectedEntries = Entries(folder);
    // Only the written file may be added, and only when it did not exist yet, as for a new file or
    // the missing target of a dangling link; any other new entry, such as a leftover temporary
    // file, fails the comparison below.
    if (!fs::exists(folder / c.writtenFile)) expectedEntries.push_back(c.writtenFile);
    std::sort(expectedEntries.begin(), expectedEntries.end());

    std::string error;
    {
      // The umask is changed only around the save, so the setup and the checks run under the usual
      // mask.
      UmaskScope mask(c.umask);
      // No NewFileMode is passed, so new files take the default, which these cases show following
      // the umask.
      ASSERT_TRUE(WriteFileAtomically((folder / c.savedPath).string(), "new contents", error)) << error;
    }
    EXPECT_EQ(rw::test::FileText(folder / c.writtenFile), "new contents");
    // ModeOf follows links, so this checks the target's mode; a missing written file would read as
    // 0 and fail.
    EXPECT_EQ(ModeOf(folder / c.writtenFile), c.expectedMode);
    for (const char* link : c.keptLinks) EXPECT_TRUE(fs::is_symlink(folder / link)) << link;
    // Nothing else appeared: no temporary file is left over.
    EXPECT_EQ(Entries(folder), expectedEntries);
  }
}

// The mode asked for a new file: the program's own files are the owner's alone, the user's
// documents follow the umask; a file that exists keeps its mode whatever is asked.
TEST(AtomicFileTest, TheNewFileModeAppliesToNewFilesOnly) {
  struct ModeCase {
    const char* name;
    NewFileMode asked;
    mode_t umask;
    std::function<void(const fs::path&)> setup;
    const char* writtenFile;
    mode_t expectedMode;
  };
  const auto nothing = [](const fs::path&) {};
  // Under kOwnerOnly the umask can still remove bits, as 0600 less 0277 is 0400, but never adds
  // any: under umask 000 the file stays 0600; kFollowUmask under 002 gives 0664.
  const ModeCase cases[] = {
      {"new private file under umask 022", NewFileMode::kOwnerOnly, 022, nothing, "saved", 0600},
      {"new private file under umask 000", NewFileMode::kOwnerOnly, 0, nothing, "saved", 0600},
      // The umask still takes what it takes: never more than the owner's read and write.
      {"new private file under umask 277", NewFileMode::kOwnerOnly, 0277, nothing, "saved", 0400},
      {"new file by default under umask 022", NewFileMode::kFollowUmask, 022, nothing, "saved", 0644},
      {"new file by default under umask 002", NewFileMode::kFollowUmask, 002, nothing, "saved", 0664},
      {"existing 0644 file asked private", NewFileMode::kOwnerOnly, 022,
       [](const fs::path& d) { Put(d / "saved", "old", 0644); }, "saved", 0644},
      {"existing 0640 file by default", NewFileMode::kFollowUmask, 077,
       [](const fs::path& d) { Put(d / "saved", "old", 0640); }, "saved", 0640},
      {"link to a missing file asked private", NewFileMode::kOwnerOnly, 022,
       [](const fs::path& d) {
         fs::create_directories(d / "data");
         fs::create_symlink("data/target", d / "saved");
       },
       "data/target", 0600},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = CaseFolder("new-file-mode");
    c.setup(folder);
    std::string error;
    {
      UmaskScope mask(c.umask);
      // The save always goes to saved; in the last case that is a dangling link, so the new file,
      // with the asked mode, lands at data/target.
      ASSERT_TRUE(WriteFileAtomically((folder / "saved").string(), "new contents", error, c.asked)) << error;
    }
    EXPECT_EQ(rw::test::FileText(folder / c.writtenFile), "new contents");
    EXPECT_EQ(ModeOf(folder / c.writtenFile), c.expectedMode);
  }
}

TEST(AtomicFileTest, RefusesWhatItCannotReplace) {
  struct RefusedCase {
    const char* name;
    std::function<void(const fs::path&)> setup;
    const char* savedPath;
  };
  const RefusedCase cases[] = {
      {"empty path", [](const fs::path&) {}, ""},
      {"folder path", [](const fs::path&) {}, "sub/"},
      {"a folder", [](const fs::path& d) { fs::create_directories(d / "dir"); }, "dir"},
      {"a link to a folder",
       [](const fs::path& d) {
         fs::create_directories(d / "dir");
         fs::create_symlink("dir", d / "link");
       },
       "link"},
      {"a loop of links",
       [](const fs::path& d) {
         fs::create_symlink("b", d / "a");
         fs::create_symlink("a", d / "b");
       },
       "a"},
      {"a missing folder", [](const fs::path&) {}, "missing/f.json"},
      {"a link into a missing folder",
       [](const fs::path& d) { fs::create_symlink("missing/f.json", d / "l"); }, "l"},
      {"a named pipe", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0); }, "pipe"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = CaseFolder("refused");
    c.setup(folder);
    const std::vector<std::string> before = Entries(folder);
    // An empty name stays an empty path instead of the folder joined with nothing, which would
    // name the folder itself.
    const std::string path = *c.savedPath == '\0' ? std::string() : (folder / c.savedPath).string();
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "bytes", error));
    EXPECT_FALSE(error.empty());
    // A refusal must give a reason and leave the folder exactly as it was, with no temporary file
    // left behind.
    EXPECT_EQ(Entries(folder), before);
  }
}

TEST(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path folder = CaseFolder("failed");
  Put(folder / "data" / "kept.twfix", "old contents", 0640);
  fs::create_symlink("data/kept.twfix", folder / "kept.twfix");
  const std::vector<std::string> before = Entries(folder);

  // Files of this process may not grow beyond 16 bytes: the write into the temporary file fails.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; with the signal
  // ignored above, the write fails with EFBIG instead, giving the File too large text checked
  // below.
  rlimit oldLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  rlimit small = oldLimit;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  // 4096 bytes is far past the 16-byte limit, so the write into the temporary file fails before
  // any rename.
  const bool written = WriteFileAtomically((folder / "kept.twfix").string(), std::string(4096, 'x'), error);
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  // The reason names the file saved (the end of the link), which the user knows, not the
  // temporary file beside it.
  const std::string saved = (folder / "data" / "kept.twfix").string();
  // The reason quotes the link's end, data/kept.twfix, not the link the caller saved to.
  EXPECT_NE(error.find("\"" + saved + "\": File too large"), std::string::npos) << error;
  // Temporary files are named with a dot, the file name and another dot, as the stale-file test
  // below shows, so this text appears only if the temporary's path reached the message.
  EXPECT_EQ(error.find(".kept.twfix."), std::string::npos) << error;
  EXPECT_EQ(rw::test::FileText(folder / "data" / "kept.twfix"), "old contents");
  EXPECT_EQ(ModeOf(folder / "data" / "kept.twfix"), 0640u);
  EXPECT_TRUE(fs::is_symlink(folder / "kept.twfix"));
  EXPECT_EQ(Entries(folder), before);
}

TEST(AtomicFileTest, AWriteProtectedFileIsNotReplaced) {
  // A process with effective user id 0 bypasses file permissions, so the refusal cannot be seen
  // there.
  if (::geteuid() == 0) GTEST_SKIP() << "the administrator may write any file";
  const fs::path folder = CaseFolder("protected");
  // Only the file is read-only; its folder stays writable, so the save is expected to refuse
  // because of the file's own mode.
  Put(folder / "f.json", "old", 0444);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically((folder / "f.json").string(), "new", error));
  EXPECT_EQ(rw::test::FileText(folder / "f.json"), "old");
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"f.json"});
}

// Temporary files left by saves that were killed before their rename are removed by the next save
// of the same file. A temporary file still locked by a save in progress stays, and so does
// anything else: other names, other files' temporaries, links and folders.
TEST(AtomicFileTest, TheNextSaveRemovesTemporaryFilesOfInterruptedSaves) {
  const fs::path folder = CaseFolder("stale");
  Put(folder / "Workspace.db", "old", 0644);
  // Stale temporaries are a dot, the file's name, a dot and eight letters or digits; the kept
  // names below each break one of these, with another base name, seven or nine characters, a
  // hyphen or no leading dot.
  for (const char* stale : {".Workspace.db.Ab3dEf9h", ".Workspace.db.00000000"}) Put(folder / stale, "half", 0600);
  Put(folder / ".Workspace.db.Busy1234", "being written", 0600);
  // A second descriptor takes an exclusive lock, as a save in progress would, and holds it until
  // after the save, so this temporary must survive.
  const int busy = ::open((folder / ".Workspace.db.Busy1234").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);
  const std::vector<std::string> kept = {".Other.db.Ab3dEf9h", ".Workspace.db.Ab3dEf9", ".Workspace.db.Ab3dEf9hX",
                                         ".Workspace.db.Ab3d-f9h", "Workspace.db.Ab3dEf9h"};
  for (const std::string& name : kept) Put(folder / name, "not ours", 0600);
  Put(folder / "elsewhere", "linked", 0600);
  // A link and a folder with matching names are not regular files and must be left alone; the
  // link's target keeps its text.
  fs::create_symlink("elsewhere", folder / ".Workspace.db.Link1234");
  fs::create_directory(folder / ".Workspace.db.Fold1234");

  std::string error;
  ASSERT_TRUE(WriteFileAtomically((folder / "Workspace.db").string(), "new", error)) << error;
  ::close(busy);
  // Of all the entries made, only the two unlocked stale temporaries are expected to be gone.
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {".Workspace.db.Busy1234", ".Workspace.db.Fold1234", ".Workspace.db.Link1234",
                                   "Workspace.db", "elsewhere"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(folder), expected);
  EXPECT_EQ(rw::test::FileText(folder / "Workspace.db"), "new");
  EXPECT_EQ(rw::test::FileText(folder / "elsewhere"), "linked");
}

}  // namespace
}  // namespace sys
