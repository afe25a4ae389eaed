// Typed values of all eleven types: copying, comparing, printing and streaming.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "framework/typed/TypedValue.h"
#include "framework/stream/StreamIdSupport.h"
#include "framework/stream/StreamTestSupport.h"

namespace {

using KEP::TypedValue;
using rw::test::Bytes;
using rw::test::ByteBuilder;
using rw::test::MemWriter;
using rw::test::OpenIn;

// Counts its references; never deleted by Release.
struct CountedObject : IUnknown {
  // Every IID gets E_NOINTERFACE and a cleared out pointer, so the tests below exercise only
  // AddRef and Release.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Starts at 1 for the test's own stack reference, so a value holding one reference reads 2.
  ULONG refs = 1;
};

// Captures the Print output in a string so each expected text can be compared whole.
std::string Printed(const TypedValue& value) {
  std::ostringstream out;
  value.Print(out);
  return out.str();
}

TEST(TypedValueTest, EqualityRules) {
  const double nan = std::nan("");
  // An empty value of a code equals the zero, or the empty string, of that code.
  EXPECT_EQ(TypedValue::Empty(2), TypedValue::FromSigned(0));
  EXPECT_EQ(TypedValue::Empty(7), TypedValue::FromString(KEP::String()));
  // Strings compare without regard to case.
  EXPECT_EQ(TypedValue::FromString(KEP::String(u"abc")), TypedValue::FromString(KEP::String(u"ABC")));
  // Equal numbers under different codes are unequal, so the code takes part in equality.
  EXPECT_NE(TypedValue::FromUnsigned(5), TypedValue::FromSigned(5));
  EXPECT_EQ(TypedValue::FromKEPId(0x80000008u), TypedValue::FromKEPId(0x80000008u));
  EXPECT_EQ(TypedValue::FromDynamicId(7), TypedValue::FromDynamicId(7));
  EXPECT_EQ(TypedValue::FromDouble(1.5), TypedValue::FromDouble(1.5));
  // Doubles compare by value, so NaN is unequal even to itself.
  EXPECT_NE(TypedValue::FromDouble(nan), TypedValue::FromDouble(nan));
  const KEP::RECT rect{1, 2, 3, 4};
  // Rect, size, blob and typeless values are not equal even to an identical copy, unlike the
  // number, id and string codes above.
  EXPECT_NE(TypedValue::FromRect(rect), TypedValue::FromRect(rect));
  EXPECT_NE(TypedValue::FromSize({1, 2}), TypedValue::FromSize({1, 2}));
  EXPECT_NE(TypedValue::FromBlob("ab", 2), TypedValue::FromBlob("ab", 2));
  EXPECT_NE(TypedValue(), TypedValue());
}

TEST(TypedValueTest, CopiesAndReleasesReferences) {
  CountedObject object;
  {
    // Wrapping the interface takes one reference, raising the count from 1 to 2.
    TypedValue value = TypedValue::FromInterface(&object);
    EXPECT_EQ(object.refs, 2u);
    // Copying adds a reference, and Clear gives the copy's reference back.
    TypedValue copy = value;
    EXPECT_EQ(object.refs, 3u);
    copy.Clear();
    EXPECT_EQ(object.refs, 2u);
    // Moving hands over the reference without an AddRef, so the moved-from value must not release
    // it again.
    TypedValue moved = std::move(value);
    EXPECT_EQ(object.refs, 2u);
  }
  // Leaving the scope destroys both moved and the moved-from value, and only one Release happens,
  // back to the test's 1.
  EXPECT_EQ(object.refs, 1u);

  const TypedValue blob = TypedValue::FromBlob("abc", 3);
  // The payload is 4 bytes longer than the 3 data bytes.
  EXPECT_EQ(blob.PayloadSize(), 7u);
  std::uint8_t copied[7] = {};
  EXPECT_EQ(KEP::CopyPayload(10, copied, blob.Payload()), 7u);
  // Index 6 is the payload's last byte and holds the blob's third character, so the data sits at
  // the end of the payload.
  EXPECT_EQ(copied[6], 'c');
}

TEST(TypedValueTest, PrintsEachType) {
  CountedObject object;
  EXPECT_EQ(Printed(TypedValue::FromUnsigned(4000000000u)), "4000000000");
  EXPECT_EQ(Printed(TypedValue::FromSigned(-12)), "-12");
  EXPECT_EQ(Printed(TypedValue::FromDouble(2.5)), "2.5");
  // Ids print as a label, " (" and the decimal value with a leading space: 0x80000008 is
  // 2147483656.
  EXPECT_EQ(Printed(TypedValue::FromKEPId(0x80000008u)), "KEPId ( 2147483656)");
  // 0x8001 is 32769.
  EXPECT_EQ(Printed(TypedValue::FromDynamicId(0x8001)), "DynId ( 32769)");
  // Strings print in quotes as UTF-8, so the e-acute becomes the two bytes C3 A9.
  EXPECT_EQ(Printed(TypedValue::FromString(KEP::String(u"caf\u00e9"))), "\"caf\xC3\xA9\"");
  // A size prints its raw bytes in decimal between braces: {1, -1} gives 1 0 0 0 and then four
  // 255s, two little-endian 32-bit fields.
  EXPECT_EQ(Printed(TypedValue::FromSize({1, -1})), " {1, 0, 0, 0, 255, 255, 255, 255} ");
  // A blob prints its byte count and then each byte in decimal, so 0x01 and 0xFF become 1 and 255.
  EXPECT_EQ(Printed(TypedValue::FromBlob("\x01\xFF", 2)), "Binary Blob: 2 bytes:1, 255");
  EXPECT_EQ(Printed(TypedValue::FromInterface(nullptr)), "0x0");
  // A rect prints its 16 raw bytes, and {0, 0, 0, 1} puts the 1 at byte 12, the first byte of the
  // fourth field.
  EXPECT_EQ(Printed(TypedValue::FromRect({0, 0, 0, 1})), " {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0} ");
}

TEST(TypedValueTest, StreamsRoundTrip) {
  const GUID guid{0x7E0ED001, 1, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 9}};
  const std::uint16_t dyn = rw::test::DynamicIdOf(guid);
  CountedObject object;
  const std::vector<TypedValue> values = {
      TypedValue::FromUnsigned(7),        TypedValue::FromSigned(-7),
      TypedValue::FromDouble(0.25),       TypedValue::FromKEPId(0x80000013u),
      TypedValue::FromDynamicId(dyn),     TypedValue::FromObject(nullptr),
      TypedValue::FromString(KEP::String(u"x\u20ac")), TypedValue::FromRect({1, 2, 3, 4}),
      TypedValue::FromSize({5, 6}),       TypedValue::FromBlob("blob", 4),
      TypedValue::FromInterface(&object),
  };
  MemWriter out;
  // All eleven values are saved back to back into one memory stream and then read back in the same
  // order.
  for (const TypedValue& value : values) EXPECT_EQ(value.Save(*out.get()), S_OK);
  const Bytes bytes = out.Finish();
  // The dynamic id travels as a KEPId with the id in its high half and 0 below.
  const Bytes dynamicForm = ByteBuilder().u16(1).u32(5).u32(0).bytes();
  // The form must appear somewhere in the saved bytes, and the search does not pin down its
  // position.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), dynamicForm.begin(), dynamicForm.end()), bytes.end());

  rw::ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  for (const TypedValue& expected : values) {
    TypedValue read;
    ASSERT_EQ(read.Load(*in.get()), S_OK) << expected.TypeCode();
    EXPECT_EQ(read.TypeCode(), expected.TypeCode());
    // Load does not bring pointers back: the interface value (code 11) and the object value (code
    // 6) both read back holding null.
    if (expected.TypeCode() == 11) {
      EXPECT_EQ(KEP::InterfacePtr::PointerOf(read.Payload()), nullptr);
    } else if (expected.TypeCode() == 6) {
      EXPECT_EQ(KEP::InterfacePtr::PointerOf(read.Payload()), nullptr);
    } else {
      EXPECT_EQ(read.PayloadSize(), expected.PayloadSize());
      // The string's payload bytes are not compared; its text is checked below through AsString.
      if (expected.TypeCode() != 7) {
        EXPECT_EQ(std::memcmp(read.Payload(), expected.Payload(), expected.PayloadSize()), 0);
      }
    }
    if (expected.TypeCode() == 7) {
      EXPECT_EQ(read.AsString().View(), u"x\u20ac");
    }
  }
}

// A value made from no source is the empty value of its code: it saves a whole payload and reads
// back, and what follows it in the stream stays in place. A value without a payload form is not
// saved at all.
TEST(TypedValueTest, ValuesWithoutASourceSaveWhatReadsBack) {
  MemWriter out;
  // Each code from 1 to 11 is built without a source, and a marker 1000 + code follows each save,
  // so a payload read with more or fewer bytes than were saved shows up as a wrong marker.
  for (std::uint16_t code = 1; code <= 11; ++code) {
    const TypedValue value(code, nullptr);
    EXPECT_TRUE(value.IsEmpty()) << code;
    EXPECT_EQ(value.Save(*out.get()), S_OK) << code;
    out.get()->WriteLong(1000 + code);
  }
  TypedValue none;
  TypedValue typedWithoutPayload;
  // SetType gives a code but no payload, and like the typeless value this is refused with E_FAIL.
  typedWithoutPayload.SetType(2);
  EXPECT_EQ(none.Save(*out.get()), E_FAIL);
  EXPECT_EQ(typedWithoutPayload.Save(*out.get()), E_FAIL);
  // Marker 2000 follows the code 11 marker directly only if the two refused saves wrote no bytes.
  out.get()->WriteLong(2000);

  const Bytes bytes = out.Finish();  // the in-stream reads these bytes in place
  rw::ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  for (std::uint16_t code = 1; code <= 11; ++code) {
    TypedValue read;
    ASSERT_EQ(read.Load(*in.get()), S_OK) << code;
    EXPECT_EQ(read.TypeCode(), code);
    // Only the number, id and string codes are compared, since the other codes never compare equal
    // (see EqualityRules).
    if (code <= 5 || code == 7) {
      EXPECT_TRUE(read == TypedValue::Empty(code)) << "0 or the empty string: " << code;
    }
    std::int32_t marker = 0;
    ASSERT_EQ(in->ReadLong(&marker), S_OK) << code;
    EXPECT_EQ(marker, 1000 + code);
  }
  std::int32_t marker = 0;
  ASSERT_EQ(in->ReadLong(&marker), S_OK);
  EXPECT_EQ(marker, 2000) << "the refused saves wrote nothing";
}

TEST(TypedValueTest, HostileStreamForms) {
  struct Case {
    const char* name;
    Bytes payload;
  };
  // Cases: code 12 is one past the last code; 0xFFFFFFFF is the negative code; the long blob
  // claims 0xFFFFFFF0 bytes but has 4; the short blob claims 3 bytes but has 2; code 3 is followed
  // by only four bytes.
  const std::vector<Case> cases = {
      {"type code 0", ByteBuilder().u16(1).u32(0).bytes()},
      {"type code 12", ByteBuilder().u16(1).u32(12).u32(0).bytes()},
      {"negative type code", ByteBuilder().u16(1).u32(0xFFFFFFFFu).bytes()},
      {"blob longer than the stream", ByteBuilder().u16(1).u32(10).u32(0xFFFFFFF0u).u32(1).bytes()},
      {"blob one byte short", ByteBuilder().u16(1).u32(10).u32(3).u8(1).u8(2).bytes()},
      {"truncated number", ByteBuilder().u16(1).u32(3).u32(0).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = ByteBuilder().header().bytes();
    bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
    rw::ComPtr<IBinInStream> in = OpenIn(bytes);
    // The value holds signed 3 beforehand, so the check below shows a failed Load does not leave
    // the old value in place.
    TypedValue value = TypedValue::FromSigned(3);
    EXPECT_TRUE(FAILED(value.Load(*in.get())));
    EXPECT_TRUE(value.TypeCode() == 0 || value.IsEmpty());
  }
}

}  // namespace
