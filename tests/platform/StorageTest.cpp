// Compound files: round trips, damaged files, and exchange with independent readers and writers
// (Debian's olefile module reads what we write; libgsf's own tool writes what we read).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ComPtr.h"
#include "platform/Storage.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace {

using rw::ComPtr;
using rw::GetterAddRefs;

std::string Folder() {
  const std::string folder = rw::test::TestHome() + "/storage";
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

std::u16string U16(const std::string& text) { return *rw::text::DecodeUtf8(text); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

HRESULT Open(const std::string& path, DWORD mode, ComPtr<IStorage>& out) {
  return StgOpenStorage(U16(path).c_str(), nullptr, mode, nullptr, 0, GetterAddRefs(out));
}

void PutStream(IStorage* storage, const char16_t* name, const std::string& bytes) {
  ComPtr<IStream> stream;
  ASSERT_EQ(S_OK, storage->CreateStream(name, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE,
                                        GetterAddRefs(stream)));
  ULONG written = 0;
  ASSERT_EQ(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  EXPECT_EQ(bytes.size(), written);
}

std::string GetStream(IStorage* storage, const char16_t* name) {
  ComPtr<IStream> stream;
  EXPECT_EQ(S_OK, storage->OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, GetterAddRefs(stream)));
  if (!stream) return "<missing>";
  std::string bytes;
  char chunk[1000];
  ULONG read = 0;
  do {
    EXPECT_EQ(S_OK, stream->Read(chunk, sizeof chunk, &read));
    bytes.append(chunk, read);
  } while (read > 0);
  return bytes;
}

// A file with a stream at the root, a large stream (beyond the small-block limit of 4096 bytes),
// an empty child storage and a nested storage with a stream.
std::string WriteSample(const std::string& name) {
  const std::string path = Folder() + "/" + name;
  ComPtr<IStorage> root;
  EXPECT_EQ(S_OK, StgCreateDocfile(U16(path).c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                   GetterAddRefs(root)));
  PutStream(root.get(), u"WindS", std::string("\x01\x02\x00\x03", 4));
  PutStream(root.get(), u"Big", std::string(10000, 'x'));
  ComPtr<IStorage> empty;
  EXPECT_EQ(S_OK, root->CreateStorage(u"ChildDocs", 0x1011, GetterAddRefs(empty)));
  ComPtr<IStorage> nested;
  EXPECT_EQ(S_OK, root->CreateStorage(u"Outer", 0x1011, GetterAddRefs(nested)));
  ComPtr<IStorage> inner;
  EXPECT_EQ(S_OK, nested->CreateStorage(u"Inner", 0x1011, GetterAddRefs(inner)));
  PutStream(inner.get(), u"Deep", "deep bytes");
  return path;
}

TEST(StorageTest, RoundTripKeepsStoragesAndStreams) {
  const std::string path = WriteSample("round.stg");

  ComPtr<IStorage> root;
  ASSERT_EQ(S_OK, Open(path, STGM_READ | STGM_SHARE_DENY_WRITE, root));
  EXPECT_EQ(std::string("\x01\x02\x00\x03", 4), GetStream(root.get(), u"WindS"));
  EXPECT_EQ(std::string(10000, 'x'), GetStream(root.get(), u"big"));  // names ignore letter case
  DWORD kind = 0;
  ASSERT_EQ(S_OK, root->GetElementKind(u"ChildDocs", &kind));
  EXPECT_EQ(STGTY_STORAGE, kind);
  ComPtr<IStorage> outer, inner;
  ASSERT_EQ(S_OK, root->OpenStorage(u"Outer", STGM_READ | STGM_SHARE_EXCLUSIVE, GetterAddRefs(outer)));
  ASSERT_EQ(S_OK, outer->OpenStorage(u"Inner", STGM_READ | STGM_SHARE_EXCLUSIVE, GetterAddRefs(inner)));
  EXPECT_EQ("deep bytes", GetStream(inner.get(), u"Deep"));

  // Missing elements, wrong kinds and bad names.
  ComPtr<IStream> stream;
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(u"Macros", STGM_READ, GetterAddRefs(stream)));
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(u"ChildDocs", STGM_READ, GetterAddRefs(stream)));
  EXPECT_EQ(STG_E_INVALIDNAME, root->OpenStream(u"a/b", STGM_READ, GetterAddRefs(stream)));
  EXPECT_EQ(STG_E_INVALIDNAME, root->OpenStream(u"", STGM_READ, GetterAddRefs(stream)));
  EXPECT_EQ(STG_E_INVALIDNAME,
            root->CreateStream(u"12345678901234567890123456789012", STGM_WRITE, GetterAddRefs(stream)));
  // A storage opened for reading refuses every change.
  EXPECT_EQ(STG_E_ACCESSDENIED, root->CreateStream(u"New", STGM_CREATE | STGM_WRITE, GetterAddRefs(stream)));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->OpenStream(u"WindS", STGM_READWRITE, GetterAddRefs(stream)));
  ASSERT_EQ(S_OK, root->OpenStream(u"WindS", STGM_READ, GetterAddRefs(stream)));
  EXPECT_EQ(STG_E_ACCESSDENIED, stream->Write("x", 1, nullptr));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->DestroyElement(u"WindS"));
}

TEST(StorageTest, ChangesReachTheFileAtCommitAndAtTheLastRelease) {
  const std::string path = WriteSample("change.stg");
  {
    ComPtr<IStorage> root;
    ASSERT_EQ(S_OK, Open(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root));
    ComPtr<IStream> stream;
    EXPECT_EQ(STG_E_FILEALREADYEXISTS, root->CreateStream(u"WindS", STGM_WRITE, GetterAddRefs(stream)));
    PutStream(root.get(), u"WindS", "replaced");
    EXPECT_EQ(S_OK, root->DestroyElement(u"Big"));
    EXPECT_EQ(S_OK, root->Commit(0));
    ComPtr<IStorage> seen;
    ASSERT_EQ(S_OK, Open(path, STGM_READ, seen));
    EXPECT_EQ("replaced", GetStream(seen.get(), u"WindS"));

    // A stream kept after its storage was released still writes into the file.
    ASSERT_EQ(S_OK, root->CreateStream(u"Late", STGM_CREATE | STGM_WRITE, GetterAddRefs(stream)));
    root = nullptr;
    ASSERT_EQ(S_OK, stream->Write("late", 4, nullptr));
    ASSERT_EQ(S_OK, stream->Seek(-2, STREAM_SEEK_END, nullptr));
    ASSERT_EQ(S_OK, stream->Write("TE", 2, nullptr));
  }
  ComPtr<IStorage> root;
  ASSERT_EQ(S_OK, Open(path, STGM_READ, root));
  EXPECT_EQ("laTE", GetStream(root.get(), u"Late"));
  DWORD kind = 0;
  EXPECT_EQ(STG_E_FILENOTFOUND, root->GetElementKind(u"Big", &kind));
}

TEST(StorageTest, CreationAndOpeningReportMissingAndUnwritablePlaces) {
  const std::string folder = Folder();
  ComPtr<IStorage> root;
  EXPECT_EQ(STG_E_FILENOTFOUND, Open(folder + "/missing.stg", STGM_READ, root));
  EXPECT_EQ(nullptr, root.get());
  EXPECT_EQ(STG_E_PATHNOTFOUND, StgCreateDocfile(U16(folder + "/no/such/x.stg").c_str(),
                                                 STGM_CREATE | STGM_READWRITE, 0, GetterAddRefs(root)));
  EXPECT_EQ(STG_E_ACCESSDENIED, Open(folder, STGM_READ, root));  // a folder

  // Creation without STGM_CREATE keeps an existing file. With it the file is replaced when the new
  // storage is committed or released, and not at all when it is reverted first.
  const std::string path = WriteSample("create.stg");
  EXPECT_EQ(STG_E_FILEALREADYEXISTS,
            StgCreateDocfile(U16(path).c_str(), STGM_READWRITE, 0, GetterAddRefs(root)));
  const std::string before = ReadAll(path);
  ASSERT_EQ(S_OK, StgCreateDocfile(U16(path).c_str(), STGM_CREATE | STGM_READWRITE, 0, GetterAddRefs(root)));
  PutStream(root.get(), u"Half", "a save that fails");
  EXPECT_EQ(S_OK, root->Revert());
  root = nullptr;
  EXPECT_EQ(before, ReadAll(path));
  ASSERT_EQ(S_OK, StgCreateDocfile(U16(path).c_str(), STGM_CREATE | STGM_READWRITE, 0, GetterAddRefs(root)));
  EXPECT_EQ(before, ReadAll(path));
  root = nullptr;
  ComPtr<IStorage> seen;
  ASSERT_EQ(S_OK, Open(path, STGM_READ, seen));
  DWORD kind = 0;
  EXPECT_EQ(STG_E_FILENOTFOUND, seen->GetElementKind(u"WindS", &kind));
  // A new file exists at once.
  ASSERT_EQ(S_OK, StgCreateDocfile(U16(folder + "/fresh.stg").c_str(), STGM_CREATE | STGM_READWRITE, 0,
                                   GetterAddRefs(root)));
  EXPECT_EQ(S_OK, Open(folder + "/fresh.stg", STGM_READ, seen));

  // A save that cannot replace the file says so and leaves the old file as it was.
  const std::string sub = folder + "/gone";
  ::mkdir(sub.c_str(), 0700);
  const std::string doomed = sub + "/doc.stg";
  ASSERT_EQ(S_OK,
            StgCreateDocfile(U16(doomed).c_str(), STGM_CREATE | STGM_READWRITE, 0, GetterAddRefs(root)));
  PutStream(root.get(), u"S", "s");
  ::chmod(sub.c_str(), 0500);
  if (::access(sub.c_str(), W_OK) != 0) {  // root may write anyway
    const std::string before = ReadAll(doomed);
    EXPECT_EQ(STG_E_WRITEFAULT, root->Commit(0));
    EXPECT_EQ(before, ReadAll(doomed));
  }
  ::chmod(sub.c_str(), 0700);
}

TEST(StorageTest, DamagedFilesFailCleanly) {
  const std::string good = ReadAll(WriteSample("good.stg"));
  ASSERT_GT(good.size(), 4096u);
  const std::string path = Folder() + "/damaged.stg";
  ComPtr<IStorage> root;

  WriteAll(path, "");
  EXPECT_EQ(STG_E_INVALIDHEADER, Open(path, STGM_READ, root));
  WriteAll(path, "not a compound file at all, just text");
  EXPECT_EQ(STG_E_INVALIDHEADER, Open(path, STGM_READ, root));

  // Every cut of the file either fails with a clear code or (when only unused tail sectors are
  // lost) opens; none crashes.
  for (std::size_t length : {8u, 100u, 511u, 512u, 1000u, 1536u, 2048u, 3000u, 4096u}) {
    WriteAll(path, good.substr(0, length));
    const HRESULT hr = Open(path, STGM_READ, root);
    EXPECT_TRUE(hr == STG_E_DOCFILECORRUPT || hr == S_OK)
        << "length " << length << " gave " << std::hex << hr;
  }
  WriteAll(path, good.substr(0, 512));
  EXPECT_EQ(STG_E_DOCFILECORRUPT, Open(path, STGM_READ, root));
  EXPECT_EQ(nullptr, root.get());

  // Scrambled sector tables and directory: a clear code or a file that opens, never a crash.
  for (std::size_t at = 0x30; at < good.size(); at += 97) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x5A);
    bad[at + 1 < bad.size() ? at + 1 : at] = static_cast<char>(0xFF);
    WriteAll(path, bad);
    const HRESULT hr = Open(path, STGM_READ, root);
    EXPECT_TRUE(hr == STG_E_DOCFILECORRUPT || hr == S_OK) << "offset " << at;
  }
}

// Opening reads the whole file into memory, so only a regular file within the bound is read: a
// pipe without a writer would block the open, a device would be read without end, and a huge
// (here sparse) file would be allocated whole. Each is refused before a byte is read.
TEST(StorageTest, HostileFilesAreRefusedBeforeTheyAreRead) {
  const std::string folder = Folder();
  const std::string pipe = folder + "/pipe.stg";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  const std::string huge = folder + "/huge.stg";
  std::string head = ReadAll(WriteSample("head.stg")).substr(0, 512);  // a sound header, then nothing
  WriteAll(huge, head);
  ASSERT_EQ(0, ::truncate(huge.c_str(), static_cast<off_t>(rw::kMaxCompoundFileBytes) + 1));
  const std::string fits = folder + "/fits.stg";
  WriteAll(fits, head);
  ASSERT_EQ(0, ::truncate(fits.c_str(), 4096));

  const struct {
    const char* what;
    std::string path;
    HRESULT expected;
  } cases[] = {
      {"a pipe without a writer", pipe, STG_E_ACCESSDENIED},
      {"a device without end", "/dev/zero", STG_E_ACCESSDENIED},
      {"a file past the bound", huge, STG_E_DOCFILETOOLARGE},
      {"a file in place of a folder", fits + "/inner.stg", STG_E_FILENOTFOUND},
      // Within the bound it is read and judged by its content.
      {"a damaged file within the bound", fits, STG_E_DOCFILECORRUPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (DWORD mode : {STGM_READ, STGM_READWRITE}) {
      ComPtr<IStorage> root;
      EXPECT_EQ(c.expected, Open(c.path, mode, root));
      EXPECT_EQ(nullptr, root.get());
    }
  }
  ::unlink(pipe.c_str());
  ::unlink(huge.c_str());
}

std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    ::pclose(pipe);
  }
  return output;
}

TEST(StorageTest, OlefileReadsWhatWeWrite) {
  if (RunCommand("/usr/bin/python3 -c 'import olefile' 2>&1 && echo ok").find("ok") == std::string::npos) {
    GTEST_SKIP() << "python3-olefile is not installed (scripts/install-deps installs it)";
  }
  const std::string path = WriteSample("olefile.stg");
  const std::string script =
      "import olefile,sys\n"
      "f=olefile.OleFileIO(sys.argv[1])\n"
      "for e in sorted('/'.join(p) for p in f.listdir(streams=True, storages=True)):\n"
      "  print(e, f.get_type(e), f.get_size(e) if f.get_type(e)==olefile.STGTY_STREAM else '-')\n"
      "print(f.openstream('Outer/Inner/Deep').read().decode())\n"
      "print(f.openstream('WindS').read().hex())\n";
  WriteAll(Folder() + "/list.py", script);
  const std::string output = RunCommand("/usr/bin/python3 " + Folder() + "/list.py " + path + " 2>&1");
  EXPECT_EQ(
      "Big 2 10000\n"
      "ChildDocs 1 -\n"
      "Outer 1 -\n"
      "Outer/Inner 1 -\n"
      "Outer/Inner/Deep 2 10\n"
      "WindS 2 4\n"
      "deep bytes\n"
      "01020003\n",
      output);
}

TEST(StorageTest, OpensAFileMadeByLibgsfsOwnTool) {
  if (::access("/usr/bin/gsf", X_OK) != 0) GTEST_SKIP() << "libgsf-bin is not installed";
  const std::string folder = Folder() + "/gsfsrc";
  ::mkdir(folder.c_str(), 0700);
  ::mkdir((folder + "/sub").c_str(), 0700);
  WriteAll(folder + "/first", "first stream");
  WriteAll(folder + "/sub/second", std::string(5000, 'q'));
  const std::string path = Folder() + "/bygsf.ole";
  RunCommand("cd " + folder + " && /usr/bin/gsf createole " + path + " first sub >/dev/null 2>&1");

  ComPtr<IStorage> root;
  ASSERT_EQ(S_OK, Open(path, STGM_READ, root));
  EXPECT_EQ("first stream", GetStream(root.get(), u"first"));
  ComPtr<IStorage> sub;
  ASSERT_EQ(S_OK, root->OpenStorage(u"sub", STGM_READ, GetterAddRefs(sub)));
  EXPECT_EQ(std::string(5000, 'q'), GetStream(sub.get(), u"second"));
}

TEST(StorageTest, OpensTheCommittedFilesThatLibgsfMade) {
  const std::string folder = RW_TEST_DATA_DIR "/compound/";
  ComPtr<IStorage> root;
  ASSERT_EQ(S_OK, Open(folder + "document-by-gsf.stg", STGM_READ, root));
  EXPECT_EQ(std::string("\x02\0\0\0\x01\0\0\0\0\0\0\0", 12), GetStream(root.get(), u"WindS"));
  EXPECT_EQ("settings", GetStream(root.get(), u"DocSettings"));
  ComPtr<IStorage> childDocs;
  ASSERT_EQ(S_OK, root->OpenStorage(u"ChildDocs", STGM_READ, GetterAddRefs(childDocs)));
  EXPECT_EQ("child", GetStream(childDocs.get(), u"Part"));

  // The same bytes in memory, and a nested file with a stream beyond the small-block limit.
  ComPtr<IStorage> inMemory;
  ASSERT_EQ(S_OK, rw::OpenStorageOnBytes(ReadAll(folder + "nested-by-gsf.stg"), GetterAddRefs(inMemory)));
  ComPtr<IStorage> a, b;
  ASSERT_EQ(S_OK, inMemory->OpenStorage(u"a", STGM_READ, GetterAddRefs(a)));
  ASSERT_EQ(S_OK, a->OpenStorage(u"b", STGM_READ, GetterAddRefs(b)));
  EXPECT_EQ("small\n", GetStream(a.get(), u"small"));
  EXPECT_EQ(8106u, GetStream(b.get(), u"big").size());
  ComPtr<IStream> refused;
  EXPECT_EQ(STG_E_ACCESSDENIED, inMemory->CreateStream(u"x", STGM_WRITE, GetterAddRefs(refused)));
  EXPECT_EQ(STG_E_INVALIDHEADER, rw::OpenStorageOnBytes("", GetterAddRefs(inMemory)));
  EXPECT_FALSE(inMemory);
}

}  // namespace
