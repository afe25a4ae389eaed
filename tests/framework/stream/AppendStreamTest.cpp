// Continuing the stream a file holds: the old data stays, new data follows it, the tables come
// back merged, and whatever cannot be continued (or fails on the way) leaves the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "framework/stream/BinInStreamImpl.h"
#include "framework/stream/StreamIdSupport.h"
#include "framework/stream/StreamTestSupport.h"
#include "framework/stream/TestPersistClasses.h"
#include "kep/framework/FrameworkTestSupport.h"
#include "kep/string/KEPString.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using rw::ComPtr;
using rw::GetterAddRefs;
using rw::test::ByteBuilder;
using rw::test::Bytes;
using rw::test::LeafObject;
using rw::test::LeafValueOf;
using rw::test::MakeLeaf;
using rw::test::Slice;

const GUID kGuidP{0x7A11C0DE, 0x0101, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 9}};
const GUID kGuidQ{0x7A11C0DE, 0x0102, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 10}};
// Output with `ate` is the mode that continues the stream a file holds instead of writing a new
// one.
constexpr std::ios_base::openmode kAppend = std::ios_base::out | std::ios_base::ate;

// The leaf class is registered with the framework by the object tests of this suite.
using AppendStreamTest = rwtest::FrameworkTest;

// The temporary stream closes at the end of the statement, so the bytes are on disk when this
// returns.
void PutFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes sure the folder exists and removes anything left under the name by an earlier run, even a
// folder, but does not create the file.
fs::path Fresh(const std::string& name) {
  const fs::path folder = fs::path(rw::test::TestHome()) / "append";
  fs::create_directories(folder);
  fs::remove_all(folder / name);
  return folder / name;
}

// Opens a file stream with `mode`, lets `write` fill it and ends it; the creation's answer.
HRESULT WriteFile(const fs::path& path, std::ios_base::openmode mode,
                  const std::function<void(IBinOutStream*)>& write) {
  ComPtr<IBinOutStream> out;
  // The callback runs only if creation succeeds; the stream ends when `out` is released at return,
  // so a failure while ending does not change this result.
  const HRESULT hr = KEPCore::CreateOutStreamOnFile(KEP::String(path.string()), GetterAddRefs(out), mode);
  if (SUCCEEDED(hr)) write(out.get());
  return hr;
}

ComPtr<IBinInStream> ReadFile(const fs::path& path) {
  ComPtr<IBinInStream> in;
  // A failure is reported here, and the null result is left for the caller to check.
  EXPECT_EQ(KEPCore::CreateInStreamOnFile(nullptr, KEP::String(path.string()), GetterAddRefs(in)), S_OK);
  return in;
}

TEST_F(AppendStreamTest, ContinuesAStreamAndMergesItsTables) {
  // A KEPId carries this 16-bit class id in its high half and a number in its low half.
  const std::uint16_t idP = rw::test::DynamicIdOf(kGuidP);
  const std::uint16_t idQ = rw::test::DynamicIdOf(kGuidQ);
  const fs::path path = Fresh("merged.bin");
  ASSERT_EQ(WriteFile(path, std::ios_base::out,
                      [&](IBinOutStream* out) {
                        out->WriteLong(1);
                        out->WriteKEPId((KEPId{idP} << 16) | 1);
                        out->WriteObject(MakeLeaf(10).get());
                        out->WriteString(KEP::String(u"first"));
                      }),
            S_OK);
  const Bytes before = rw::test::FileBytes(path);
  // Reads the little-endian 32-bit word at bytes 8 to 11 of the header, where the old tables
  // start.
  const std::uint32_t oldTables = before[8] | before[9] << 8 | before[10] << 16 | before[11] << 24;

  auto shared = MakeLeaf(30);
  ASSERT_EQ(WriteFile(path, kAppend,
                      [&](IBinOutStream* out) {
                        std::int32_t position = 0;
                        out->Tell(&position);
                        EXPECT_EQ(static_cast<std::uint32_t>(position), oldTables);  // over the old tables
                        out->WriteLong(2);
                        out->WriteKEPId((KEPId{idP} << 16) | 2);  // the GUID the file lists already
                        out->WriteKEPId((KEPId{idQ} << 16) | 3);
                        out->WriteObject(MakeLeaf(20).get());
                        // The same object is written as a reference twice; reading it back must
                        // give one object.
                        out->WriteObjectRef(shared.get());
                        out->WriteObjectRef(shared.get());
                        EXPECT_EQ(out->GetStatus(), S_OK);
                      }),
            S_OK);
  const Bytes after = rw::test::FileBytes(path);
  ASSERT_GT(after.size(), before.size());
  // Bytes 0 to 15 are the header, which gets new table offsets; from 16 up to the old tables, the
  // data must not change.
  EXPECT_EQ(Slice(after, 16, oldTables - 16), Slice(before, 16, oldTables - 16));  // old data untouched

  ComPtr<IBinInStream> in = ReadFile(path);
  ASSERT_TRUE(in);
  std::int32_t value = 0;
  KEPId id = 0;
  KEP::String text;
  ComPtr<IPersistObject> object, first, second;
  EXPECT_EQ(in->ReadLong(&value), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(in->ReadKEPId(&id), S_OK);
  EXPECT_EQ(id, (KEPId{idP} << 16) | 1);
  ASSERT_EQ(in->ReadObject(GetterAddRefs(object)), S_OK);
  EXPECT_EQ(LeafValueOf(object.get()), 10);
  EXPECT_EQ(in->ReadString(&text), S_OK);
  EXPECT_EQ(text.View(), u"first");
  EXPECT_EQ(in->ReadLong(&value), S_OK);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(in->ReadKEPId(&id), S_OK);
  EXPECT_EQ(id, (KEPId{idP} << 16) | 2);
  EXPECT_EQ(in->ReadKEPId(&id), S_OK);
  EXPECT_EQ(id, (KEPId{idQ} << 16) | 3);
  ASSERT_EQ(in->ReadObject(GetterAddRefs(object)), S_OK);
  EXPECT_EQ(LeafValueOf(object.get()), 20);
  ASSERT_EQ(in->ReadObjectRef(GetterAddRefs(first)), S_OK);
  ASSERT_EQ(in->ReadObjectRef(GetterAddRefs(second)), S_OK);
  // Both references resolve to one object, so the reference written in the second session survived
  // the merge.
  EXPECT_EQ(first, second);
  EXPECT_EQ(LeafValueOf(first.get()), 30);

  // One table of each: the GUIDs once each, the three objects in index order, the category once.
  const auto* impl = static_cast<KEPCore::BinInStreamImpl*>(in.get());
  // P was written in both sessions but is listed once.
  ASSERT_EQ(impl->ClassTable().guids.size(), 2u);
  EXPECT_TRUE(IsEqualGUID(impl->ClassTable().guids[0], kGuidP));
  EXPECT_TRUE(IsEqualGUID(impl->ClassTable().guids[1], kGuidQ));
  // The three objects are 10 and 20 by value and 30 by reference.
  ASSERT_EQ(impl->Directory().entries.size(), 3u);
  EXPECT_EQ(impl->Directory().names.size(), 1u);
  for (const auto& entry : impl->Directory().entries) EXPECT_EQ(entry.nameIndex, 0);
}

TEST_F(AppendStreamTest, AFailedAppendLeavesTheFileAndALinkStaysALink) {
  const fs::path target = Fresh("kept.bin");
  const fs::path link = Fresh("kept-link.bin");
  ASSERT_EQ(
      WriteFile(target, std::ios_base::out, [](IBinOutStream* out) { out->WriteObject(MakeLeaf(1).get()); }),
      S_OK);
  // A mode other than the default, to check that continuing keeps it.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // A relative link next to the target; appends below go through the link.
  fs::create_symlink(target.filename(), link);
  const Bytes before = rw::test::FileBytes(target);

  // The stream fails after it has written over the old tables: nothing reaches the file.
  ASSERT_EQ(WriteFile(link, kAppend,
                      [](IBinOutStream* out) {
                        out->WriteObject(MakeLeaf(2).get());
                        // A seek to 1 MiB fails, so the stream is in a failed state when it ends.
                        EXPECT_EQ(out->Seek(1u << 20), E_FAIL);
                      }),
            S_OK);
  // Creation still returned S_OK; the failure only means the file is not replaced.
  EXPECT_EQ(rw::test::FileBytes(target), before);

  ASSERT_EQ(WriteFile(link, kAppend, [](IBinOutStream* out) { out->WriteObject(MakeLeaf(3).get()); }), S_OK);
  // The continued file went to the target; the link was not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Only the permission and special bits are compared; the mode set above is still 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ComPtr<IBinInStream> in = ReadFile(link);
  ComPtr<IPersistObject> one, three;
  // Object 2 from the failed session is absent: 1 is followed directly by 3.
  ASSERT_EQ(in->ReadObject(GetterAddRefs(one)), S_OK);
  ASSERT_EQ(in->ReadObject(GetterAddRefs(three)), S_OK);
  EXPECT_EQ(LeafValueOf(one.get()), 1);
  EXPECT_EQ(LeafValueOf(three.get()), 3);
}

TEST_F(AppendStreamTest, WhereContinuedDataGoes) {
  const std::uint16_t idP = rw::test::DynamicIdOf(kGuidP);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;
    Bytes expected;
  };
  // P's id with the low half 5, written as P's table index 0 in the high half.
  const KEPId wordP = (KEPId{idP} << 16) | 5;
  // A 16-byte header with tables at 20, the word written as 5 (index 0 high, 5 low), then a table
  // listing P.
  const Bytes fresh = ByteBuilder().header(20, 0).u32(5).u16(1).count(1).guid(kGuidP).u32(0).bytes();
  const Case cases[] = {
      {"no file: a fresh stream", [](const fs::path&) {}, fresh},
      {"an empty file: a fresh stream", [](const fs::path& p) { PutFile(p, {}); }, fresh},
      {"a stream without tables: behind its data",
       [](const fs::path& p) { PutFile(p, ByteBuilder().header().u32(7).bytes()); },
       ByteBuilder().header(24, 0).u32(7).u32(5).u16(1).count(1).guid(kGuidP).u32(0).bytes()},
      {"an old kind of class table: over it, and kept old",
       [](const fs::path& p) {
         // A kind-2 stream with data u32(1) and tables at 20, in the old form without the extra
         // fields of the new one.
         PutFile(p, ByteBuilder().header(20, 0, 2).u32(1).count(1).guid(kGuidP).bytes());
       },
       ByteBuilder().header(24, 0, 2).u32(1).u32(5).count(1).guid(kGuidP).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = Fresh("placed.bin");
    // The setup may leave no file at all, as in the first case.
    c.setup(path);
    ASSERT_EQ(WriteFile(path, kAppend, [&](IBinOutStream* out) { out->WriteKEPId(wordP); }), S_OK);
    // Without tables the word goes after 7 and tables move to 24; the kind-2 case does the same
    // but keeps its table form.
    EXPECT_EQ(rw::test::FileBytes(path), c.expected);
  }
}

TEST_F(AppendStreamTest, RefusesWhatItCannotContinue) {
  const std::uint16_t idP = rw::test::DynamicIdOf(kGuidP);
  // A valid stream with tables at 20, used below with extra bytes after it.
  const Bytes table = ByteBuilder().header(20, 0).u32(0).u16(1).count(1).guid(kGuidP).u32(0).bytes();
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Each of these must be refused at creation, without calling the callback and without changing a
  // byte.
  const Case cases[] = {
      {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'r', 'e', 'a', 'm'}},
      {"version 8 (narrow strings)", ByteBuilder().header(0, 0, 3, 8).u32(1).bytes()},
      {"version 5 (no table offsets)", ByteBuilder().header(0, 0, 3, 5).u32(1).bytes()},
      {"a header cut short", Slice(ByteBuilder().header().bytes(), 0, 12)},
      {"a table beyond the end", ByteBuilder().header(400, 0).u32(1).bytes()},
      {"a broken table framing",
       ByteBuilder().header(20, 0).u32(0).u16(1).u32(1).u32(1).guid(kGuidP).u32(0).bytes()},
      {"kind 1 with tables", ByteBuilder().header(20, 0, 1).u32(0).count(0).bytes()},
      {"bytes behind the tables", ByteBuilder().raw(table.data(), table.size()).u32(0xEEEEEEEEu).bytes()},
      {"a record reaching into the tables", ByteBuilder()
                                                .header(0, 24)
                                                .u32(0x80000001u)
                                                .u32(LeafObject::kClassId)
                                                .u32(1)
                                                .count(1)
                                                .u32(1)
                                                .u32(16)
                                                .u32(40)  // past the directory's start
                                                .u32(0xFFFFFFFFu)
                                                .count(0)
                                                .bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = Fresh("refused.bin");
    PutFile(path, c.bytes);
    // E_FAIL from creation, not a failure later while writing.
    EXPECT_EQ(WriteFile(path, kAppend, [](IBinOutStream*) { ADD_FAILURE() << "no stream expected"; }),
              E_FAIL);
    EXPECT_EQ(rw::test::FileBytes(path), c.bytes);
  }
  {
    // A stream of kind 1 takes data, but no tables: a save that needs them fails.
    const fs::path path = Fresh("kind1.bin");
    // A kind-1 stream whose data u32(1) follows the header, with no tables.
    const Bytes kind1 = ByteBuilder().header(0, 0, 1).u32(1).bytes();
    PutFile(path, kind1);
    ASSERT_EQ(WriteFile(path, kAppend, [](IBinOutStream* out) { out->WriteLong(2); }), S_OK);
    // Plain data can be continued: 2 follows 1, and the header is written again unchanged.
    EXPECT_EQ(rw::test::FileBytes(path), ByteBuilder().header(0, 0, 1).u32(1).u32(2).bytes());
    // A KEPId needs a class table, which kind 1 cannot hold, so this save fails at its end and the
    // file keeps the bytes above.
    ASSERT_EQ(WriteFile(path, kAppend, [&](IBinOutStream* out) { out->WriteKEPId(KEPId{idP} << 16); }), S_OK);
    EXPECT_EQ(rw::test::FileBytes(path), ByteBuilder().header(0, 0, 1).u32(1).u32(2).bytes());
  }
  {
    // A folder cannot be read to be continued.
    const fs::path folder = Fresh("folder.bin");
    fs::create_directories(folder);
    // Creation reads the existing file first, and a folder cannot be read, so it fails.
    EXPECT_EQ(WriteFile(folder, kAppend, [](IBinOutStream*) {}), E_FAIL);
  }
}

}  // namespace
