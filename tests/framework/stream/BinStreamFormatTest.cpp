// The byte layout written and read: header, primitive values, strings, both id encodings and the
// class table, with the header versions a reader must accept.
#include <gtest/gtest.h>

#include "framework/stream/BinInStreamImpl.h"
#include "framework/stream/StreamFormat.h"
#include "kep/core/KEPX.h"
#include "kep/string/KEPString.h"
#include "framework/stream/StreamIdSupport.h"
#include "framework/stream/StreamTestSupport.h"

namespace {

using rw::ComPtr;
using rw::test::ByteBuilder;
using rw::test::Bytes;
using rw::test::MemWriter;
using rw::test::OpenIn;
using rw::test::Slice;

// Two GUIDs that differ in Data2 and in the last byte; DynamicIdOf gives each one its dynamic id
// in this process.
const GUID kGuidA{0x7A11C0DE, 0x0001, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 7}};
const GUID kGuidB{0x7A11C0DE, 0x0002, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 8}};

TEST(BinStreamFormatTest, PrimitiveOnlyStreamIsHeaderAndValues) {
  MemWriter out;
  out->WriteByte(-2);
  out->WriteShort(0x1234);
  out->WriteLong(7);
  out->WriteInt64(0x0102030405060708LL);
  out->WriteFloat(1.5f);
  out->WriteDouble(-2.25);
  const std::uint8_t raw[] = {9, 8, 7};
  out->WriteBytes(raw, 3);
  ASSERT_EQ(out->GetStatus(), S_OK);
  const Bytes bytes = out.Finish();

  // Traced: -2 is 0xFE; the short, long and int64 are little-endian; 1.5f is the IEEE-754 word
  // 0x3FC00000; -2.25 is 0xC002000000000000, written low byte first.
  const Bytes expected = ByteBuilder()
                             .header()
                             .u8(0xFE)
                             .u16(0x1234)
                             .u32(7)
                             .raw("\x08\x07\x06\x05\x04\x03\x02\x01", 8)
                             .u32(0x3FC00000u)
                             .raw("\x00\x00\x00\x00\x00\x00\x02\xC0", 8)
                             .raw(raw, 3)
                             .bytes();
  EXPECT_EQ(bytes, expected);

  ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  std::int8_t b = 0;
  std::int16_t s = 0;
  std::int32_t l = 0;
  std::int64_t q = 0;
  float f = 0;
  double d = 0;
  std::uint8_t back[3] = {};
  std::uint32_t version = 0;
  // The default header gives version 9.
  EXPECT_EQ(in->GetVersion(&version), S_OK);
  EXPECT_EQ(version, 9u);
  EXPECT_EQ(in->ReadByte(&b), S_OK);
  EXPECT_EQ(in->ReadShort(&s), S_OK);
  EXPECT_EQ(in->ReadLong(&l), S_OK);
  EXPECT_EQ(in->ReadInt64(&q), S_OK);
  EXPECT_EQ(in->ReadFloat(&f), S_OK);
  EXPECT_EQ(in->ReadDouble(&d), S_OK);
  EXPECT_EQ(in->ReadBytes(back, 3), S_OK);
  EXPECT_EQ(b, -2);
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(q, 0x0102030405060708LL);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(back[2], 7);
  // The end of the data is an error, and every read after it fails with 0.
  EXPECT_EQ(in->ReadByte(&b), E_FAIL);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(in->ReadLong(&l), E_FAIL);
  std::int32_t position = 0;
  // Once the stream is in error, Tell fails as well and reports -1.
  EXPECT_EQ(in->Tell(&position), E_FAIL);
  EXPECT_EQ(position, -1);
  // Rewind clears the error and starts over at offset 0 (the header is data now).
  EXPECT_EQ(in->Rewind(), S_OK);
  EXPECT_EQ(in->ReadLong(&l), S_OK);
  EXPECT_EQ(static_cast<std::uint32_t>(l), 0x5509AAAAu);
}

TEST(BinStreamFormatTest, StringRecords) {
  MemWriter out;
  out->WriteString(KEP::String());
  out->WriteString(KEP::String(u"h\u00e9\u20ac"));
  const Bytes bytes = out.Finish();
  // The empty string is record word 1, a count of 1 and one NUL unit: 10 bytes at 16.
  EXPECT_EQ(Slice(bytes, 16, 10), (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
  // At 26: record word 1 and count 4 (three UTF-16LE units plus the final NUL); U+00E9 is E9 00
  // and U+20AC is AC 20.
  EXPECT_EQ(Slice(bytes, 26, 16), (Bytes{1, 0, 0, 0, 4, 0, 0, 0, 'h', 0, 0xE9, 0, 0xAC, 0x20, 0, 0}));

  ComPtr<IBinInStream> in = OpenIn(bytes);
  // Starts as "x", so the check shows that reading an empty record replaces the old text.
  KEP::String first(u"x");
  KEP::String second;
  EXPECT_EQ(in->ReadString(&first), S_OK);
  EXPECT_EQ(in->ReadString(&second), S_OK);
  EXPECT_EQ(first.Len(), 0);
  EXPECT_EQ(second.View(), u"h\u00e9\u20ac");
}

TEST(BinStreamFormatTest, MalformedStringRecordsFailAndStopTheStream) {
  struct Case {
    const char* name;
    Bytes record;
  };
  // Each case breaks one rule that a valid record keeps: record word 1, a full 4-byte count of at
  // least 1 that fits in the data, and NUL only as the last unit.
  const std::vector<Case> cases = {
      {"record version 2", ByteBuilder().utf16Record(u"ab", 2).bytes()},
      {"count 0", ByteBuilder().u32(1).u32(0).bytes()},
      {"no final NUL", ByteBuilder().u32(1).u32(2).u16('a').u16('b').bytes()},
      {"embedded NUL", ByteBuilder().u32(1).u32(3).u16('a').u16(0).u16(0).bytes()},
      {"count beyond the data", ByteBuilder().u32(1).u32(0x7FFFFFFF).u16('a').u16(0).bytes()},
      {"count of 4G units", ByteBuilder().u32(1).u32(0xFFFFFFFF).u16('a').bytes()},
      {"truncated count", ByteBuilder().u32(1).u16(3).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = ByteBuilder().header().bytes();
    bytes.insert(bytes.end(), c.record.begin(), c.record.end());
    ComPtr<IBinInStream> in = OpenIn(bytes);
    ASSERT_TRUE(in);
    // Starts as "old" to show that a failed read empties the string.
    KEP::String text(u"old");
    EXPECT_EQ(in->ReadString(&text), E_FAIL);
    EXPECT_EQ(text.Len(), 0);
    std::int32_t value = 0;
    // The next read fails too, since a bad record stops the stream.
    EXPECT_EQ(in->ReadLong(&value), E_FAIL);
  }
}

TEST(BinStreamFormatTest, OldStreamsReadNarrowLatin1Strings) {
  // Version 8: narrow records; a NUL byte ends the text.
  const Bytes bytes = ByteBuilder().header(0, 0, 3, 8).narrow("caf\xE9").narrow(std::string("ab\0cd", 5)).narrow("").bytes();
  ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  KEP::String a, b, c(u"x");
  EXPECT_EQ(in->ReadString(&a), S_OK);
  EXPECT_EQ(in->ReadString(&b), S_OK);
  EXPECT_EQ(in->ReadString(&c), S_OK);
  EXPECT_EQ(a.View(), u"caf\u00e9");
  EXPECT_EQ(b.View(), u"ab");
  EXPECT_EQ(c.Len(), 0);
  // A length beyond the data is an error, not an allocation.
  const Bytes huge = ByteBuilder().header(0, 0, 3, 8).u32(0xFFFFFFFF).u8('a').bytes();
  in = OpenIn(huge);
  // 0xFFFFFFFF bytes are announced but only one is present: the read fails and the stream stops.
  EXPECT_EQ(in->ReadString(&a), E_FAIL);
  EXPECT_EQ(in->GetStatus(), E_FAIL);
}

TEST(BinStreamFormatTest, HeaderVersions) {
  std::int32_t value = 0;
  std::uint32_t version = 0;
  {
    // No signature: version 1, the first word is data.
    const Bytes bytes = ByteBuilder().u32(0x5500AAABu).u32(5).bytes();
    ComPtr<IBinInStream> in = OpenIn(bytes);
    ASSERT_TRUE(in);
    in->GetVersion(&version);
    EXPECT_EQ(version, 1u);
    // 0x5500AAABu is not the signature word, so nothing is taken as header, and the first long
    // read returns it.
    EXPECT_EQ(in->ReadLong(&value), S_OK);
    EXPECT_EQ(static_cast<std::uint32_t>(value), 0x5500AAABu);
  }
  {
    // Version 5: the header is the signature word alone.
    const Bytes bytes = ByteBuilder().header(0, 0, 3, 5).u32(42).bytes();
    ComPtr<IBinInStream> in = OpenIn(bytes);
    ASSERT_TRUE(in);
    in->GetVersion(&version);
    EXPECT_EQ(version, 5u);
    std::int32_t position = 0;
    in->Tell(&position);
    // A version-5 header is 4 bytes long, so reading starts at 4.
    EXPECT_EQ(position, 4);
    EXPECT_EQ(in->ReadLong(&value), S_OK);
    EXPECT_EQ(value, 42);
  }
  {
    // Kind 1 forbids tables.
    const Bytes bytes = ByteBuilder().header(0, 16, 1).u32(0).count(0).count(0).bytes();
    HRESULT hr = S_OK;
    // Opening itself fails and reports E_FAIL through hr.
    EXPECT_FALSE(OpenIn(bytes, &hr));
    EXPECT_EQ(hr, E_FAIL);
  }
  {
    // Too short for the header of its version.
    const Bytes bytes = ByteBuilder().header().bytes();
    HRESULT hr = S_OK;
    EXPECT_TRUE(OpenIn(bytes));
    // A 16-byte header opens; 15 bytes, one short, do not.
    EXPECT_FALSE(OpenIn(Slice(bytes, 0, 15), &hr));
    EXPECT_EQ(hr, E_FAIL);
  }
}

TEST(BinStreamFormatTest, IdEncodings) {
  // These are the ids this process assigns to the GUIDs, so the checks compare against them and
  // not against fixed numbers.
  const std::uint16_t idA = rw::test::DynamicIdOf(kGuidA);
  const std::uint16_t idB = rw::test::DynamicIdOf(kGuidB);
  MemWriter out;
  out->WriteDynamicId(0x8001);
  out->WriteKEPId(0x80000013u);
  out->WriteKEPId(0xFFF80002u);
  out->WriteDynamicId(idB);
  out->WriteKEPId((KEPId{idA} << 16) | 0x0042);
  out->WriteKEPId((KEPId{idB} << 16) | 0x0007);  // B already has index 0
  out->WriteKEPId(0xFFF80002u);                  // listed once
  const Bytes bytes = out.Finish();

  // The class table follows the 16-byte header and seven 4-byte words, so it starts at 44.
  const std::uint32_t tableAt = 16 + 7 * 4;
  // Traced: 0x8001 is written as 0x80008001, and plain and extension KEP ids as they are. idB
  // becomes table index 0, since B is met first, and A's id keeps its low half 0x0042 with index 1
  // in the high half. The table is the flag word 1, the count 2, GUIDs B then A, then one listed
  // extension id.
  const Bytes expected = ByteBuilder()
                             .header(tableAt, 0)
                             .u32(0x80008001u)
                             .u32(0x80000013u)
                             .u32(0xFFF80002u)
                             .u32(0)
                             .u32(0x00010042u)
                             .u32(0x00000007u)
                             .u32(0xFFF80002u)
                             .u16(1)
                             .count(2)
                             .guid(kGuidB)
                             .guid(kGuidA)
                             .u32(1)
                             .u32(0xFFF80002u)
                             .bytes();
  EXPECT_EQ(bytes, expected);

  ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  std::uint16_t dyn = 0;
  KEPId id = 0;
  EXPECT_EQ(in->ReadDynamicId(&dyn), S_OK);
  EXPECT_EQ(dyn, 0x8001);
  EXPECT_EQ(in->ReadKEPId(&id), S_OK);
  EXPECT_EQ(id, 0x80000013u);
  KEPId extension = 0;
  EXPECT_EQ(in->ReadKEPId(&extension), S_OK);
  EXPECT_GE(extension, 0xFFF80000u);  // a fresh temporary id of this process
  EXPECT_EQ(in->ReadDynamicId(&dyn), S_OK);
  EXPECT_EQ(dyn, idB);
  EXPECT_EQ(in->ReadKEPId(&id), S_OK);
  EXPECT_EQ(id, (KEPId{idA} << 16) | 0x0042);
  EXPECT_EQ(in->ReadKEPId(&id), S_OK);
  EXPECT_EQ(id, (KEPId{idB} << 16) | 0x0007);
  KEPId again = 0;
  EXPECT_EQ(in->ReadKEPId(&again), S_OK);
  // Both occurrences of the same extension id map to one temporary id.
  EXPECT_EQ(again, extension);
}

TEST(BinStreamFormatTest, UnlistedExtensionIdReadsAsZeroAndBadIndicesFail) {
  const std::uint16_t idA = rw::test::DynamicIdOf(kGuidA);
  const Bytes bytes = ByteBuilder()
                          .header(16 + 12, 0)
                          .u32(0xFFF80009u)  // not in the extension list
                          .u32(0x00000000u)  // index 0: GUID A
                          .u32(0x00010000u)  // index 1: beyond the table
                          .u16(1)
                          .count(1)
                          .guid(kGuidA)
                          .u32(0)
                          .bytes();
  ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  KEPId id = 1;
  EXPECT_EQ(in->ReadKEPId(&id), S_OK);
  // An extension id missing from the list reads as 0 with S_OK, unlike a bad table index.
  EXPECT_EQ(id, 0u);
  std::uint16_t dyn = 0;
  EXPECT_EQ(in->ReadDynamicId(&dyn), S_OK);
  EXPECT_EQ(dyn, idA);
  // Index 1 in a one-entry table fails, zeroes the id and stops the stream.
  EXPECT_EQ(in->ReadKEPId(&id), E_FAIL);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(in->GetStatus(), E_FAIL);
}

TEST(BinStreamFormatTest, OldKindClassTableHasNoFlagWord) {
  const std::uint16_t idA = rw::test::DynamicIdOf(kGuidA);
  // Kind 2: the table is at 20, after one value word; it starts with the count and, as these bytes
  // show, ends after the GUIDs with no extension list.
  const Bytes bytes = ByteBuilder().header(20, 0, 2).u32(0).count(1).guid(kGuidA).bytes();
  ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  std::uint16_t dyn = 0;
  EXPECT_EQ(in->ReadDynamicId(&dyn), S_OK);
  EXPECT_EQ(dyn, idA);
}

TEST(BinStreamFormatTest, ArrayFramingAndHostileTableCounts) {
  struct Case {
    const char* name;
    Bytes bytes;
    HRESULT expected;
  };
  // The table count is written by hand as the count followed by its negation: 3 with 0xFFFFFFFD
  // frames correctly, 3 with 0xFFFFFFFC does not.
  const auto table = [](std::uint32_t n, std::uint32_t negated, std::size_t guids) {
    ByteBuilder b;
    b.header(16, 0).u16(0).u32(n).u32(negated);
    for (std::size_t i = 0; i < guids; ++i) b.guid(kGuidA);
    return b.bytes();
  };
  // The directory holds a word 1, the entry count and the name count.
  const auto directory = [](std::uint32_t n, std::uint32_t names) {
    return ByteBuilder().header(0, 16).u32(1).count(n).count(names).bytes();
  };
  // Oversized counts fail with KEP_E_ARRAY_INPUT_ERROR even when framed correctly, and 2000 fails
  // although 2000 GUIDs are present; bad offsets and truncated data fail with E_FAIL.
  const std::vector<Case> cases = {
      {"valid framing", table(3, 0xFFFFFFFDu, 3), S_OK},
      {"broken framing", table(3, 0xFFFFFFFCu, 3), KEP_E_ARRAY_INPUT_ERROR},
      {"huge class table in a tiny stream", table(0x10000000u, 0xF0000000u, 1), KEP_E_ARRAY_INPUT_ERROR},
      {"class table above the limit", table(2000, 0u - 2000u, 2000), KEP_E_ARRAY_INPUT_ERROR},
      {"extension count beyond the data",
       ByteBuilder().header(16, 0).u16(1).count(0).u32(0x40000000u).bytes(), KEP_E_ARRAY_INPUT_ERROR},
      {"huge directory in a tiny stream", directory(0x7FFFFFFFu, 0), KEP_E_ARRAY_INPUT_ERROR},
      {"huge name list", directory(0, 0x40000000u), KEP_E_ARRAY_INPUT_ERROR},
      {"name longer than the stream", ByteBuilder().header(0, 16).u32(1).count(0).count(1).u32(0xFFFFFFFFu).bytes(),
       E_FAIL},
      {"class table past the end", ByteBuilder().header(4000, 0).bytes(), E_FAIL},
      {"directory past the end", ByteBuilder().header(0, 0xFFFFFFF0u).bytes(), E_FAIL},
      {"truncated table", ByteBuilder().header(16, 0).u16(1).u32(1).bytes(), E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 12345 is no HRESULT that any case expects, so a path that leaves hr unset fails the check.
    HRESULT hr = 12345;
    ComPtr<IBinInStream> in = OpenIn(c.bytes, &hr);
    EXPECT_EQ(hr, c.expected);
    // A stream must come back exactly when opening succeeds.
    EXPECT_EQ(static_cast<bool>(in), c.expected == S_OK);
  }
}

TEST(BinStreamFormatTest, DuplicateGuidsShareOneDynamicId) {
  const std::uint16_t idA = rw::test::DynamicIdOf(kGuidA);
  // The table is at 24, after the index words 0 and 1; both of its entries hold GUID A.
  const Bytes bytes = ByteBuilder().header(24, 0).u32(0).u32(1).u16(1).count(2).guid(kGuidA).guid(kGuidA).u32(0).bytes();
  ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  std::uint16_t first = 0, second = 0;
  EXPECT_EQ(in->ReadDynamicId(&first), S_OK);
  EXPECT_EQ(in->ReadDynamicId(&second), S_OK);
  EXPECT_EQ(first, idA);
  // Duplicate GUIDs in a table resolve to the same dynamic id.
  EXPECT_EQ(second, idA);
}

TEST(BinStreamFormatTest, ClassTableGuidsBecomeIdsOnlyWhenUsed) {
  // 1000 GUIDs no process has seen; only the one read takes a dynamic id.
  ByteBuilder b;
  // The table is at 20, after the one index word 999, which selects the last GUID.
  b.header(20, 0).u32(999).u16(0).count(1000);
  for (std::uint32_t i = 0; i < 1000; ++i) b.guid(GUID{0x5EED0000u + i, 0x77, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}});
  ComPtr<IBinInStream> in = OpenIn(b.bytes());
  ASSERT_TRUE(in);
  std::uint16_t id = 0;
  const GUID* guid = nullptr;
  const GUID unseen{0x5EED0000u + 3, 0x77, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
  ASSERT_EQ(in->ReadDynamicId(&id), S_OK);
  ASSERT_EQ(DynamicIdFactoryAccessor::Get()->GuidForId(id, &guid), S_OK);
  EXPECT_EQ(guid->Data1, 0x5EED0000u + 999);
  // Its neighbours were never drawn: the next new GUID gets the very next id.
  EXPECT_EQ(rw::test::DynamicIdOf(unseen), id + 1);
}

}  // namespace
