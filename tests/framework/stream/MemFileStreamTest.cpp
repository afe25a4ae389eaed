// Memory and file streams: creation, buffer access and files that are replaced only by a stream
// that finished without error.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "framework/stream/StreamTestSupport.h"
#include "kep/string/KEPString.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

namespace {

using rw::ComPtr;
using rw::GetterAddRefs;
using rw::test::ByteBuilder;
using rw::test::Bytes;

// Asks for a capacity of 9192 bytes, but GetBuffer must report only the bytes actually written.
TEST(MemStreamTest, GetBufferFreezesTheOutputBuffer) {
  ComPtr<IBinOutStream> out;
  ASSERT_EQ(KEPCore::CreateOutStreamInMemory(9192, GetterAddRefs(out)), S_OK);
  out->WriteLong(0x01020304);
  ComPtr<IBinStreamBuffer> buffer = out.As<IBinStreamBuffer>();
  ASSERT_TRUE(buffer);
  std::uint8_t* data = nullptr;
  std::int32_t length = 0;
  EXPECT_EQ(buffer->GetBuffer(&data, &length), S_OK);
  // 20 is the 16-byte version 9 header (version word, kind, class-table offset, directory offset)
  // plus the 4-byte long.
  ASSERT_EQ(length, 20);
  EXPECT_EQ(Bytes(data, data + length), ByteBuilder().header().u32(0x01020304).bytes());
  // Frozen: later writes fail and the bytes stay where they were handed out.
  EXPECT_EQ(out->WriteLong(5), E_FAIL);
  std::uint8_t* again = nullptr;
  buffer->GetBuffer(&again, &length);
  // The pointer handed out first must stay valid, so a second GetBuffer has to return the same
  // address.
  EXPECT_EQ(again, data);
}

TEST(MemStreamTest, CreationOnMemory) {
  // 20 bytes: the 16-byte header followed by one long.
  const Bytes bytes = ByteBuilder().header().u32(7).bytes();
  ComPtr<IBinInStream> in;
  // A length of 0 is empty data, too short for any header.
  EXPECT_EQ(KEPCore::CreateInStreamOnMemory(bytes.data(), 0, GetterAddRefs(in)), E_FAIL);
  EXPECT_FALSE(in);
  // A null source is refused even when the length is nonzero.
  EXPECT_EQ(KEPCore::CreateInStreamOnMemory(nullptr, 100, GetterAddRefs(in)), E_FAIL);
  // A null out-pointer gives E_POINTER, a separate code from the E_FAIL returned for bad data.
  EXPECT_EQ(KEPCore::CreateInStreamOnMemory(bytes.data(), 20, nullptr), E_POINTER);
  ASSERT_EQ(KEPCore::CreateInStreamOnMemory(bytes.data(), 20, GetterAddRefs(in)), S_OK);
  std::int32_t value = 0;
  in->ReadLong(&value);
  ComPtr<IBinStreamBuffer> buffer = in.As<IBinStreamBuffer>();
  std::uint8_t* data = nullptr;
  std::int32_t position = 0;
  ASSERT_TRUE(buffer);
  // An input stream's buffer is the caller's own memory, with no copy made, and the second value
  // is the read position: 20 after the header and one long.
  buffer->GetBuffer(&data, &position);
  EXPECT_EQ(data, bytes.data());
  EXPECT_EQ(position, 20);

  // A view of the caller's bytes has no room for writing, so the header cannot be written.
  std::uint8_t target[64] = {};
  ComPtr<IBinOutStream> out;
  EXPECT_EQ(KEPCore::CreateOutStreamOnBuffer(target, sizeof target, GetterAddRefs(out)), E_FAIL);
  EXPECT_FALSE(out);
}

TEST(FileStreamTest, WritesReplacesAndReadsFiles) {
  const std::string folder = rw::test::TestHome();
  // The name holds a UTF-8 euro sign and a space, and the old contents are longer than the stream,
  // so any bytes left over from the old file would show in the comparison below.
  const std::string fsPath = folder + "/fixture \xE2\x82\xAC.twfix";
  std::ofstream(fsPath) << "old contents that are longer than the new stream";
  {
    ComPtr<IBinOutStream> out;
    // Scoped so that releasing the stream finishes it and writes the file before the bytes are
    // checked.
    ASSERT_EQ(KEPCore::CreateOutStreamOnFile(KEP::String(std::string(fsPath)), GetterAddRefs(out)), S_OK);
    out->WriteLong(42);
    out->WriteString(KEP::String(u"name"));
  }
  // The string record is version 1, then a unit count of 5 (four units plus the terminator), then
  // the units and a zero unit.
  const Bytes expected = ByteBuilder().header().u32(42).utf16Record(u"name").bytes();
  EXPECT_EQ(rw::test::FileBytes(fsPath), expected);

  ComPtr<IBinInStream> in;
  ASSERT_EQ(KEPCore::CreateInStreamOnFile(nullptr, KEP::String(std::string(fsPath)), GetterAddRefs(in)), S_OK);
  std::int32_t value = 0;
  KEP::String name;
  EXPECT_EQ(in->ReadLong(&value), S_OK);
  EXPECT_EQ(in->ReadString(&name), S_OK);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(name.View(), u"name");
  // Reading past the last record fails.
  EXPECT_EQ(in->ReadLong(&value), E_FAIL);
}

TEST(FileStreamTest, AFailedStreamLeavesTheOldFile) {
  const std::string fsPath = rw::test::TestHome() + "/kept.twfix";
  std::ofstream(fsPath) << "old";
  {
    ComPtr<IBinOutStream> out;
    ASSERT_EQ(KEPCore::CreateOutStreamOnFile(KEP::String(std::string(fsPath)), GetterAddRefs(out)), S_OK);
    out->WriteLong(1);
    // The failed seek leaves the stream in error, so releasing it must leave the old three-byte
    // file untouched.
    EXPECT_EQ(out->Seek(1000), E_FAIL);  // beyond the end
  }
  EXPECT_EQ(rw::test::FileBytes(fsPath), (Bytes{'o', 'l', 'd'}));
}

TEST(FileStreamTest, RefusedPathsAndMissingFiles) {
  ComPtr<IBinInStream> in;
  ComPtr<IBinOutStream> out;
  const std::string missing = rw::test::TestHome() + "/missing.twfix";
  EXPECT_EQ(KEPCore::CreateInStreamOnFile(nullptr, KEP::String(std::string(missing)), GetterAddRefs(in)), E_FAIL);
  EXPECT_FALSE(in);
  // An empty path is refused.
  EXPECT_EQ(KEPCore::CreateOutStreamOnFile(KEP::String(), GetterAddRefs(out)), E_FAIL);
  // A lone surrogate has no file-system form.
  KEP::String lone(std::string(rw::test::TestHome() + "/x"));
  // Replaces the final 'x' with 0xD800, an unpaired high surrogate.
  lone.SetAt(lone.Len() - 1, static_cast<WCHAR>(0xD800));
  EXPECT_EQ(KEPCore::CreateOutStreamOnFile(lone, GetterAddRefs(out)), E_FAIL);
  EXPECT_FALSE(out);
  // The file's units reach the file system as UTF-8, not cut to bytes.
  const std::u16string wide = u"/\u0444\u0430\u0439\u043b.twfix";
  KEP::String widePath(std::string(rw::test::TestHome()));
  widePath += KEP::String(wide.c_str());
  ASSERT_EQ(KEPCore::CreateOutStreamOnFile(widePath, GetterAddRefs(out)), S_OK);
  // Releasing the stream writes the file.
  out = nullptr;
  // The four units are each below U+0800, so each one becomes two UTF-8 bytes, giving the eight
  // escaped bytes in the name. The size is 16 because only the header was written.
  EXPECT_EQ(rw::test::FileBytes(rw::test::TestHome() + "/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.twfix").size(),
            16u);
}

}  // namespace
