// Field readers and writers: over memory they work in place, over files through the interface; in
// every case the values, the bytes and the stream's state must be those of plain interface calls.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/stream/FieldStream.h"
#include "framework/stream/StreamTestSupport.h"
#include "kep/string/KEPString.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

namespace {

using rw::ComPtr;
using rw::GetterAddRefs;
using rw::test::ByteBuilder;
using rw::test::Bytes;

// The field kinds a run can hold; ReadThroughInterface and ReadThroughFields switch over all six.
enum class Field { Long, Short, Byte, Double, Guid, String };

// A run of fields as most records have it: numbers of every width, raw bytes and strings.
const std::vector<Field> kRun = {Field::Long,   Field::String, Field::Short, Field::Byte,  Field::Guid,
                                 Field::Double, Field::String, Field::Long,  Field::String};

// What a run of reads gave: each value as text, whether each read succeeded, and the stream's
// status and position afterwards.
struct Outcome {
  // Each read's value as text, so reads of different types line up in one vector.
  std::vector<std::u16string> values;
  bool ok = true;
  HRESULT status = S_OK;
  std::int32_t position = 0;
  // Defaulted equality compares all four members, so any differing value, success flag, status or
  // position fails the comparison.
  bool operator==(const Outcome&) const = default;
};

std::u16string Text(std::int64_t value) {
  // to_string gives only ASCII digits and a sign, so copying the chars widens them exactly.
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// A double by its bits, so that any bit pattern compares exactly.
std::u16string Bits(double value) {
  std::int64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return Text(bits);
}

// One number through the interface, recorded as text; the read's result.
template <class T>
HRESULT ReadNumber(IBinInStream& in, HRESULT (IBinInStream::*read)(T*), Outcome& out) {
  // Value-initialised, so a read that does not write its out value records 0.
  T value{};
  const HRESULT hr = (in.*read)(&value);
  // Chosen at compile time: floating types go through Bits and integers through Text; int8 values
  // print as numbers because Text takes an int64.
  if constexpr (std::is_floating_point_v<T>) {
    out.values.push_back(Bits(value));
  } else {
    out.values.push_back(Text(value));
  }
  return hr;
}

Outcome ReadThroughInterface(IBinInStream& in, const std::vector<Field>& run) {
  Outcome out;
  for (Field field : run) {
    HRESULT hr = S_OK;
    switch (field) {
      case Field::Long:
        hr = ReadNumber(in, &IBinInStream::ReadLong, out);
        break;
      case Field::Short:
        hr = ReadNumber(in, &IBinInStream::ReadShort, out);
        break;
      case Field::Byte:
        hr = ReadNumber(in, &IBinInStream::ReadByte, out);
        break;
      case Field::Double:
        hr = ReadNumber(in, &IBinInStream::ReadDouble, out);
        break;
      case Field::Guid: {
        // The first two bytes are 0x55 and the rest zero; whatever a short read leaves here is
        // recorded, so both paths must leave the same bytes.
        std::uint8_t guid[16] = {0x55, 0x55};
        hr = in.ReadBytes(guid, sizeof guid);
        out.values.push_back(std::u16string(guid, guid + 16));
        break;
      }
      case Field::String: {
        KEP::String v;
        hr = in.ReadString(&v);
        out.values.emplace_back(v.View());
        break;
      }
    }
    // A failed read clears ok, but the loop still reads every field, as ReadThroughFields does.
    if (FAILED(hr)) out.ok = false;
  }
  out.status = in.GetStatus();
  in.Tell(&out.position);
  return out;
}

Outcome ReadThroughFields(IBinInStream& in, const std::vector<Field>& run) {
  Outcome out;
  KEPCore::FieldReader r(in);
  for (Field field : run) {
    switch (field) {
      case Field::Long:
        out.values.push_back(Text(r.Long()));
        break;
      case Field::Short:
        out.values.push_back(Text(r.Short()));
        break;
      case Field::Byte:
        out.values.push_back(Text(r.Byte()));
        break;
      case Field::Double:
        out.values.push_back(Bits(r.Double()));
        break;
      case Field::Guid: {
        std::uint8_t guid[16] = {0x55, 0x55};
        r.Bytes(guid, sizeof guid);
        out.values.push_back(std::u16string(guid, guid + 16));
        break;
      }
      case Field::String:
        out.values.emplace_back(r.String().View());
        break;
    }
  }
  // Ok comes from the reader; Sync follows, because the status and position taken from the stream
  // below must include the reader's work.
  out.ok = r.Ok();
  r.Sync();
  out.status = in.GetStatus();
  in.Tell(&out.position);
  return out;
}

std::string TempFile(const Bytes& bytes) {
  // The counter gives each call its own file name under TestHome.
  static int serial = 0;
  const std::string path = rw::test::TestHome() + "/fields" + std::to_string(++serial) + ".bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Checks that field reads over memory and over a file give what interface reads give.
void ExpectSameAsInterface(const Bytes& bytes, const std::vector<Field>& run, const std::string& what) {
  SCOPED_TRACE(what);
  // Three streams over the same bytes: interface reads on one give the expected outcome, and field
  // reads over memory and over a file must match it.
  ComPtr<IBinInStream> reference = rw::test::OpenIn(bytes);
  ComPtr<IBinInStream> memory = rw::test::OpenIn(bytes);
  ComPtr<IBinInStream> file;
  ASSERT_TRUE(reference && memory);
  ASSERT_EQ(KEPCore::CreateInStreamOnFile(nullptr, KEP::String(TempFile(bytes)), GetterAddRefs(file)), S_OK);
  const Outcome expected = ReadThroughInterface(*reference, run);
  EXPECT_EQ(ReadThroughFields(*memory, run), expected);
  EXPECT_EQ(ReadThroughFields(*file, run), expected);
}

// A well-formed run of kRun: header, then the fields.
ByteBuilder WellFormedRun() {
  const GUID guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  double weight = 1234.5;
  ByteBuilder b;
  // Fields in kRun order: long 16, a string with non-Latin-1 text, short 0xFFFE, byte 0x80, a
  // GUID, a double, an empty string, long 0xFFFFFFFF and a 300-unit string.
  b.header().u32(16).utf16Record(u"Moving head \u00e9\u4e2d").u16(0xFFFE).u8(0x80).guid(guid);
  b.raw(&weight, 8).utf16Record(u"").u32(0xFFFFFFFFu).utf16Record(std::u16string(300, u'x'));
  return b;
}

TEST(FieldReaderTest, ReadsWhatTheInterfaceReadsForWholeCutAndMalformedRuns) {
  const Bytes whole = WellFormedRun().bytes();
  ExpectSameAsInterface(whole, kRun, "whole run");
  // Every cut is tried, from 16 (the header alone) up to one byte short of the whole run.
  for (std::size_t cut = 16; cut < whole.size(); ++cut) {
    ExpectSameAsInterface(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), kRun,
                          "cut at " + std::to_string(cut));
  }

  // Malformed string records in the second field, each followed by data.
  struct Case {
    const char* what;
    ByteBuilder body;
  };
  std::vector<Case> cases;
  cases.push_back({"record version 2", ByteBuilder().utf16Record(u"abc", 2)});
  cases.push_back({"unit count 0", ByteBuilder().u32(1).u32(0)});
  cases.push_back({"huge unit count", ByteBuilder().u32(1).u32(0x7FFFFFFFu).u16('a').u16(0)});
  cases.push_back({"count beyond the largest", ByteBuilder().u32(1).u32(0x40000000u).u16('a').u16(0)});
  cases.push_back({"no terminator", ByteBuilder().u32(1).u32(2).u16('a').u16('b')});
  cases.push_back({"NUL inside", ByteBuilder().u32(1).u32(3).u16('a').u16(0).u16(0)});
  for (Case& c : cases) {
    ByteBuilder bytes;
    // The bad record is the second field; a long 7 comes before it and five longs follow it, so
    // the later fields have data to read.
    bytes.header().u32(7).raw(c.body.bytes().data(), c.body.size()).u32(8).u32(9).u32(10).u32(11).u32(12);
    ExpectSameAsInterface(bytes.bytes(), kRun, c.what);
  }

  // Streams before version 9 hold narrow string records.
  ByteBuilder narrow;
  // Sixteen bytes of the well-formed run stand in the GUID's place, and two zero words in the
  // double's.
  narrow.header(0, 0, 3, 8).u32(5).narrow("Par can").u16(7).u8(1).raw(whole.data() + 16, 16).u32(0).u32(0);
  narrow.narrow("").u32(3).narrow("end");
  ExpectSameAsInterface(narrow.bytes(), kRun, "version 8");
}

TEST(FieldReaderTest, SyncHandsThePositionToTheStreamAndReadingGoesOn) {
  const Bytes bytes = ByteBuilder().header().u32(1).u32(2).utf16Record(u"three").u32(4).bytes();
  ComPtr<IBinInStream> in = rw::test::OpenIn(bytes);
  ASSERT_TRUE(in);
  KEPCore::FieldReader r(*in);
  EXPECT_EQ(r.Long(), 1);
  r.Sync();
  std::int32_t position = 0;
  in->Tell(&position);
  // A 16-byte header plus one long: Sync has put the reader's position into the stream.
  EXPECT_EQ(position, 20);
  std::int32_t second = 0;
  in->ReadLong(&second);
  EXPECT_EQ(second, 2);
  // The reader picks up after the interface read of 2, at the string.
  EXPECT_EQ(r.String(), KEP::String(u"three"));
  EXPECT_EQ(r.Long(), 4);
  EXPECT_EQ(r.Long(), 0);  // beyond the data
  EXPECT_FALSE(r.Ok());
  // The failed field read shows in the stream's status without a further Sync.
  EXPECT_EQ(in->GetStatus(), E_FAIL);
}

// Writes kRun's kind of fields with fixed values through `write`.
template <class Write>
void WriteRun(Write&& write) {
  const GUID guid{0xA1A2A3A4, 0xB1B2, 0xC1C2, {1, 2, 3, 4, 5, 6, 7, 8}};
  // 200 rounds of the six fields.
  for (int i = 0; i < 200; ++i) write(i, guid);
}

Bytes WrittenThroughInterface() {
  rw::test::MemWriter out;
  WriteRun([&](int i, const GUID& guid) {
    out->WriteLong(i * 1000);
    // From 0 to 39 units of U+00E9, including the empty string when i is a multiple of 40.
    out->WriteString(KEP::String(std::u16string(static_cast<std::size_t>(i % 40), u'\u00e9').c_str()));
    out->WriteShort(static_cast<std::int16_t>(-i));
    out->WriteByte(static_cast<std::int8_t>(i));
    out->WriteBytes(&guid, sizeof guid);
    out->WriteDouble(i / 3.0);
  });
  return out.Finish();
}

// The same calls on a writer and on a counter.
template <class Out>
void WriteFields(Out& w) {
  WriteRun([&](int i, const GUID& guid) {
    w.Long(i * 1000);
    w.String(KEP::String(std::u16string(static_cast<std::size_t>(i % 40), u'\u00e9').c_str()));
    w.Short(static_cast<std::int16_t>(-i));
    w.Byte(static_cast<std::int8_t>(i));
    w.Bytes(&guid, sizeof guid);
    w.Double(i / 3.0);
  });
}

void WriteThroughFields(IBinOutStream& out) {
  KEPCore::FieldWriter w(out);
  WriteFields(w);
  EXPECT_EQ(w.Status(), S_OK);
}

TEST(FieldWriterTest, WritesTheBytesTheInterfaceWritesInMemoryAndToFiles) {
  const Bytes expected = WrittenThroughInterface();
  // Checks the run is long enough for the memory case below to outgrow a small starting buffer.
  ASSERT_GT(expected.size(), 9192u);
  KEPCore::FieldCounter counter;
  WriteFields(counter);
  // The counter sums the field sizes without the header, so it must equal the output less
  // kHeaderSize.
  EXPECT_EQ(counter.Size(), expected.size() - KEPCore::stream::kHeaderSize);

  // A buffer that starts small grows under the writer many times.
  rw::test::MemWriter memory;
  WriteThroughFields(*memory.get());
  EXPECT_EQ(memory.Finish(), expected);

  const std::string path = rw::test::TestHome() + "/fields-out.bin";
  {
    ComPtr<IBinOutStream> file;
    ASSERT_EQ(KEPCore::CreateOutStreamOnFile(KEP::String(path), GetterAddRefs(file)), S_OK);
    WriteThroughFields(*file);
  }
  EXPECT_EQ(rw::test::FileBytes(path), expected);
}

TEST(FieldWriterTest, AFrozenBufferTakesNoMoreFields) {
  ComPtr<IBinOutStream> out;
  ASSERT_EQ(KEPCore::CreateOutStreamInMemory(64, GetterAddRefs(out)), S_OK);
  std::uint8_t* data = nullptr;
  std::int32_t length = 0;
  out.As<IBinStreamBuffer>()->GetBuffer(&data, &length);
  KEPCore::FieldWriter w(*out);
  // The buffer was taken above, which freezes it, so these writes fail and leave only the 16-byte
  // header.
  w.Long(1);
  w.String(KEP::String(u"x"));
  EXPECT_EQ(w.Status(), E_FAIL);
  std::int32_t position = 0;
  out->Tell(&position);
  // Tell on the failed stream reports -1.
  EXPECT_EQ(position, -1);
  out.As<IBinStreamBuffer>()->GetBuffer(&data, &length);
  EXPECT_EQ(length, 16);
}

TEST(MemStreamTest, TakenBytesAreTheBufferWithoutACopy) {
  // The stream starts from the memory of a string and gives it back holding the stream.
  std::string storage(100000, 'z');
  const char* memory = storage.data();
  ComPtr<IBinOutStream> out;
  // The moved string's memory becomes the stream's buffer, as the pointer check below confirms.
  ASSERT_EQ(KEPCore::CreateOutStreamInMemory(9192, std::move(storage), GetterAddRefs(out)), S_OK);
  out->WriteLong(0x01020304);
  std::string bytes;
  ASSERT_EQ(KEPCore::TakeOutStreamBytes(out.get(), bytes), S_OK);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), ByteBuilder().header().u32(0x01020304).bytes());
  // Same address: the bytes were handed over, not copied.
  EXPECT_EQ(bytes.data(), memory);
  // The buffer is empty and frozen afterwards.
  EXPECT_EQ(out->WriteLong(5), E_FAIL);

  ComPtr<IBinOutStream> file;
  ASSERT_EQ(
      KEPCore::CreateOutStreamOnFile(KEP::String(rw::test::TestHome() + "/taken.bin"), GetterAddRefs(file)),
      S_OK);
  // Taking bytes works only for memory streams: a file stream gives E_INVALIDARG, and null gives
  // E_POINTER.
  EXPECT_EQ(KEPCore::TakeOutStreamBytes(file.get(), bytes), E_INVALIDARG);
  EXPECT_EQ(KEPCore::TakeOutStreamBytes(nullptr, bytes), E_POINTER);
}

}  // namespace
